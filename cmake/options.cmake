# Compile options shared by every target of ours; the tools, tests and the plugin's own target
# include from the top of the source tree.
function(qor_target_options target)
  qor_compile_options(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# The compile options alone: the floors of the product see their own folders only
# (cmake/floors.cmake).
function(qor_compile_options target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(QOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Clang knows no execution character set but UTF-8: in its builds (the fuzz targets) the
    # Russian texts stay UTF-8. Nothing that is fuzzed depends on their bytes.
    target_compile_options(${target} PRIVATE -finput-charset=UTF-8)
  else()
    # Sources are UTF-8; every text literal is Windows-1251 in both builds.
    target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP1251)
  endif()
  if(NOT WIN32 AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Unique symbols would keep the plugin loaded after dlclose; a host unloads and reloads it.
    # (Clang never makes such symbols.)
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
endfunction()
