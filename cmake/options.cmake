# Compile options shared by every target of ours.
function(qor_target_options target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  # Sources are UTF-8; every text literal is Windows-1251 in both builds.
  target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP1251
    -Wall -Wextra -Wno-unused-parameter)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(NOT WIN32)
    # Unique symbols would keep the plugin loaded after dlclose; a host unloads and reloads it.
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
endfunction()
