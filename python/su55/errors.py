"""The exceptions of the package. Their texts are those the su55 command prints after
"su55: error: " for the same mistake."""


class Error(Exception):
    """Base of every error the package raises."""


class InputError(Error, ValueError):
    """A bad input: an unknown procedure, the wrong number or shape of inputs, a value that is
    not a number, a text too long."""


class LibraryError(Error, OSError):
    """The library cannot be found or loaded, or does not export a name."""


class CatalogueError(Error):
    """The procedure catalogue cannot be found or read."""


class HandlerError(Error):
    """A handler written in Python raised during a call. The library saw a handler that did not
    answer (a request counts as refused); the call itself completed and its result is in
    `result`. The handler's own exception is the cause."""

    def __init__(self, message, result=None):
        super().__init__(message)
        self.result = result
