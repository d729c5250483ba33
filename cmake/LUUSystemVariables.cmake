# Every environment variable the system reads (the library's, the standalone host's, libcurl's
# proxies): the one list of them. Every test process starts without them -- CTest removes them
# before it starts a test, since "LU_Verbose" is read when the library loads -- and
# luutest::SystemVariables() gives the same list to the tests that start programs with an
# environment of their own; fuzz/run starts each fuzz target without them. The temporary area
# (LUU_TEMPORARY_AREA) is not in it: CTest gives each test program its own.
set(LUU_SYSTEM_VARIABLES
  LU_Verbose LU_FakeServer KG_HyperSelectionServer BKX_RVT_IN RVT_Download_Only LU_LumenServer LU_MerkatServer
  LU_PlaygroundServer LU_OfficialMerkatServer QX_ONLINE_INSTANCE MyAppsURL LU_EmulateQuarryServices
  LU_LumenServerExtension LU_DebugJS LU_DebugDataflow
  LUU_HTTP_TIMEOUT LUU_HTTP_CONNECT_TIMEOUT LUU_HTTP_MAX_BYTES LUU_ZIP_MAX_BYTES LUU_ZIP_MAX_ENTRIES
  LUU_ZIP_MAX_DEPTH LUU_ZIP_MAX_NAME_BYTES
  LUU_PART_READER_CPU_SECONDS LUU_PART_READER_MEMORY_MB LUU_PART_READER_TIMEOUT_SECONDS
  LUU_TEMPORARY_AREA_WAIT_SECONDS
  http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy NO_PROXY no_proxy TMPDIR)

# Run as a script (cmake -P cmake/LUUSystemVariables.cmake), it prints the list, one name a line,
# for the shell scripts.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(JOIN "\n" lines ${LUU_SYSTEM_VARIABLES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}")
endif()
