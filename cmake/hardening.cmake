# Hardening of everything the build links, as a distribution hardens its own libraries: the
# library is loaded into a host's process, so a stack overrun, a writable GOT or an executable
# stack in it is the host's risk.
#
# ELF (GCC or clang):
#   -fstack-protector-strong      a canary in every frame with an array or an address taken
#   -D_FORTIFY_SOURCE=2           checked variants (*_chk) of the C library's copy and format
#                                 calls where the destination's size is known; needs -O1 or more,
#                                 so optimised builds only (any earlier definition is replaced)
#   -fcf-protection=full          indirect-branch and return tracking marks (CET: IBT, SHSTK);
#   -Wl,-z,ibt -Wl,-z,shstk       the module's property note that says so
#   -Wl,-z,relro -Wl,-z,now       symbols bound at load time and the GOT read-only after it
#   -Wl,-z,noexecstack            no executable stack
# PE (mingw-w64): --dynamicbase, --nxcompat, --high-entropy-va (address-space layout
# randomisation with 64-bit entropy and data execution prevention), stated here although the
# linker sets them by default, so that an older linker gives the same module.
#
# SU55_HARDEN=OFF leaves them out; sanitizer and fuzz builds leave them out (the sanitizers bring
# checks of their own and fortified calls would hide accesses from them).
option(SU55_HARDEN "Build with stack protector, fortified calls, CET marks, RELRO and BIND_NOW" ON)

if(SU55_HARDEN AND NOT SU55_SANITIZE AND NOT SU55_BUILD_FUZZ)
  if(MINGW)
    add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-fstack-protector-strong -fcf-protection=full)
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
    # The linker marks a module IBT and SHSTK only when every input carries the mark, and
    # Debian 12's C runtime start files (crti.o, crtn.o: the _init and _fini stubs) carry none,
    # so the marks are stated: everything compiled here has -fcf-protection=full, and the code
    # optimised at link time is compiled with it again.
    add_link_options(-fcf-protection=full -Wl,-z,ibt -Wl,-z,shstk)
  endif()
endif()
