# Payloads read from the MQTT broker are parsed with nlohmann's JSON library
# (Debian's nlohmann-json3-dev), header-only.
#   tolvek_use_json(<target>)  makes <nlohmann/json.hpp> reachable from <target>
function(tolvek_use_json target)
  if(CMAKE_CROSSCOMPILING)
    # Only the library's own header folder, not the build machine's whole
    # include folder, which mingw must not see.
    find_path(TOLVEK_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
      REQUIRED)
    set(_copy ${CMAKE_BINARY_DIR}/json-library)
    if(NOT EXISTS ${_copy}/nlohmann/json.hpp)
      file(COPY ${TOLVEK_JSON_INCLUDE}/nlohmann DESTINATION ${_copy})
    endif()
    target_include_directories(${target} PRIVATE ${_copy})
  else()
    find_path(TOLVEK_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
    target_include_directories(${target} PRIVATE ${TOLVEK_JSON_INCLUDE})
  endif()
endfunction()
