# Warnings every target of ours gets through vexa_set_warnings().
function(vexa_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wnon-virtual-dtor
                         -Wno-unused-parameter -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wshadow=local)
  endif()
  if(VEXA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
