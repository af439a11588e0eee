# The package file of an installed kxtext: `find_package(kxtext)` gives the imported target kxtext::kxtext,
# which carries the DLL, its import library and the public headers.
include("${CMAKE_CURRENT_LIST_DIR}/kxtextTargets.cmake")
