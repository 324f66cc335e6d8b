# Build information compiled into the program: framework version, source
# revision (40 hex digits, zeros outside a git checkout).
find_package(Git QUIET)
set(OKT_SOURCE_REVISION "0000000000000000000000000000000000000000")
if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
        OUTPUT_VARIABLE _okt_rev OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _okt_rev_result ERROR_QUIET)
    if(_okt_rev_result EQUAL 0 AND _okt_rev MATCHES "^[0-9a-f]+$")
        string(LENGTH "${_okt_rev}" _okt_rev_len)
        if(_okt_rev_len EQUAL 40)
            set(OKT_SOURCE_REVISION "${_okt_rev}")
        endif()
    endif()
endif()
set(OKT_FRAMEWORK_VERSION "${PROJECT_VERSION}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/buildinfo.h.in"
    "${CMAKE_BINARY_DIR}/generated/buildinfo.h" @ONLY)
