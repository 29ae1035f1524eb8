# The hardening that Debian's dpkg-buildflags gives its packages (and lintian checks for):
# checked buffer functions, stack protection, and a read-only relocation table bound at start.
# _FORTIFY_SOURCE needs optimisation, so Debug builds leave it out; sanitizer builds too, since
# the sanitizers replace the same functions.
if(NOT REELNOOK_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_compile_options(-fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
  add_compile_options(-fcf-protection)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(-Wl,-z,relro -Wl,-z,now)
