"""Flips the lowest bit of one recorded output value of a trace, with the frame's checksum made
right again, as a library whose result differs in one bit would have recorded it.

    patch_trace.py IN OUT PROCEDURE   prints the record number of the call it changed"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

from su55.trace import parse_trace, rewrite_frame  # noqa: E402

source, target, procedure = sys.argv[1:4]
data = Path(source).read_bytes()
trace = parse_trace(data)
calls = [c for c in trace.calls if c.procedure == procedure and c.output_positions]
if not calls:
    sys.exit(f"patch_trace: no call of {procedure} with a written output")
call = calls[len(calls) // 2]
_, _, at = call.output_positions[0]
patched = bytearray(data)
patched[at] ^= 1
Path(target).write_bytes(rewrite_frame(bytes(patched), call.offset))
print(call.record)
