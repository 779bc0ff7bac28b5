# Builds for hunting memory and undefined-behaviour faults.
#   SKYFLAT_SANITIZE=ON  every target with AddressSanitizer and
#                        UndefinedBehaviorSanitizer (any faults abort)
#   SKYFLAT_FUZZ=ON      the same, plus coverage for libFuzzer (clang only);
#                        builds the fuzz targets in fuzz/
option(SKYFLAT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SKYFLAT_FUZZ "Build the libFuzzer targets (clang only; implies the sanitizers)" OFF)

if(SKYFLAT_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "SKYFLAT_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

if(SKYFLAT_SANITIZE OR SKYFLAT_FUZZ)
  # GCC leaves float-cast-overflow out of -fsanitize=undefined; a header
  # number cast to an integer is exactly the fault to catch here.
  set(skyflat_sanitizers "address,undefined,float-cast-overflow")
  add_compile_options(-fsanitize=${skyflat_sanitizers} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${skyflat_sanitizers} -fno-sanitize-recover=all)
endif()

if(SKYFLAT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
