# nlohmann's JSON library (header-only) reads the payloads other publishers
# send. tolvek_use_nlohmann_json(TARGET) makes its headers available to
# TARGET.
function(tolvek_use_nlohmann_json target)
  if(CMAKE_CROSSCOMPILING)
    # Only its own folder, not the build machine's whole include folder.
    find_path(TOLVEK_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include
      NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(_copy ${PROJECT_BINARY_DIR}/nlohmann_json)
    file(COPY ${TOLVEK_NLOHMANN_JSON_INCLUDE}/nlohmann DESTINATION ${_copy})
    target_include_directories(${target} PRIVATE ${_copy})
  else()
    find_path(TOLVEK_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
    target_include_directories(${target} PRIVATE ${TOLVEK_NLOHMANN_JSON_INCLUDE})
  endif()
endfunction()
