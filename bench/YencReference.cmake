# The reference yEnc decoder of bench_yenc_reference: the "yencode" package's decoder kernels, each
# file with the instruction set it is written for, and its processor detection.
set(_yref ${CMAKE_BINARY_DIR}/yenc-reference/package/src)
if(EXISTS ${_yref}/decoder.cc AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_library(yenc_reference STATIC
    ${_yref}/decoder.cc ${_yref}/decoder_sse2.cc ${_yref}/decoder_ssse3.cc ${_yref}/decoder_avx.cc
    ${_yref}/decoder_avx2.cc ${_yref}/decoder_vbmi2.cc ${_yref}/platform.cc)
  target_include_directories(yenc_reference SYSTEM PUBLIC ${_yref})
  target_compile_options(yenc_reference PRIVATE -w -O2)
  set_source_files_properties(${_yref}/decoder_sse2.cc PROPERTIES COMPILE_OPTIONS "-msse2")
  set_source_files_properties(${_yref}/decoder_ssse3.cc PROPERTIES COMPILE_OPTIONS "-mssse3")
  set_source_files_properties(${_yref}/decoder_avx.cc PROPERTIES COMPILE_OPTIONS "-mavx;-mpopcnt")
  set_source_files_properties(${_yref}/decoder_avx2.cc PROPERTIES
    COMPILE_OPTIONS "-mavx2;-mpopcnt;-mbmi;-mbmi2;-mlzcnt")
  set_source_files_properties(${_yref}/decoder_vbmi2.cc PROPERTIES
    COMPILE_OPTIONS "-mavx512vbmi2;-mavx512vl;-mavx512bw;-mpopcnt;-mbmi;-mbmi2;-mlzcnt")
  add_executable(bench_yenc_reference ${CMAKE_CURRENT_SOURCE_DIR}/bench_yenc_reference.cpp)
  target_compile_options(bench_yenc_reference PRIVATE ${TARNEL_WARNINGS})
  target_link_libraries(bench_yenc_reference PRIVATE tarnel_core yenc_reference)
endif()
