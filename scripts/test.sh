#!/usr/bin/env bash
# Builds and runs every check: formatting; the include layering
# (check-includes.sh); the interfaces' reference; a release build
# (warnings are errors) with the unit tests (the client layer's too), the
# integration tests against scripted servers on loopback and the tests
# against real peers (Prosody, ejabberd, tinyproxy, dnsmasq); imxmpp in
# pseudo-terminals; the examples built against the installed package; the
# Windows builds (MinGW-w64, 32 and 64 bits) and their programs under Wine;
# the unit and integration tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer, the Skype adapter's with ThreadSanitizer; and
# each fuzzer for a short while. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's header names it; the line after a step gives the seconds it
# took (a step that builds and then runs also says when its build was
# done), and the last line the whole run's, so that a log shows where the
# time goes.
step_name=""
step_start=$SECONDS
step() {
  if [ -n "$step_name" ]; then
    echo "-- $step_name: $((SECONDS - step_start)) s"
  fi
  step_name=$1
  step_start=$SECONDS
  if [ -n "$step_name" ]; then
    echo "== $step_name"
  fi
}
built() { echo "-- built after $((SECONDS - step_start)) s"; }
# Ends a background job and everything it started.
end_tree() {
  local child
  for child in $(pgrep -P "$1"); do end_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
finish() {
  local status=$?
  # The Windows builds and programs, when the run ends before they do.
  for job in ${windows_builds[@]+"${windows_builds[@]}"} ${wine_tests:-}; do
    end_tree "$job"
  done
  if [ "$status" -ne 0 ]; then
    step_name="$step_name (failed)"
  fi
  step ""
  echo "-- the whole run: $SECONDS s"
}
trap finish EXIT

step "packages"

packages=(cmake make g++ clang libclang-rt-14-dev pkg-config clang-format git openssl python3 procps
  libexpat1-dev libssl-dev
  libnspr4-dev libasio-dev libc-ares-dev libidn-dev libgtest-dev libgmock-dev libicu-dev
  libidn2-dev doxygen prosody ejabberd tinyproxy dnsmasq-base
  # A peer to measure against: the release build compiles bench/strophe_bench with it.
  libstrophe-dev)
mapfile -t missing < <(scripts/missing-packages.sh "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows build: MinGW-w64 for 32-bit and 64-bit Windows, GoogleTest's
# sources for it, and Wine (wine64 for the 64-bit programs, wine32 from
# Debian's i386 packages for the 32-bit ones) with a virtual display, since
# Wine needs one for windows; dpkg-dev unpacks the source packages of Expat
# and Libidn, which the Windows build compiles; the network tests' script
# host makes its certificates with Debian's python3-cryptography.
windows_packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest wine wine64 wine32:i386
  xvfb xauth dpkg-dev python3-cryptography)
mapfile -t missing < <(scripts/missing-packages.sh "${windows_packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)

step "formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

step "include layering"
scripts/check-includes.sh

step "the interfaces' reference (Doxygen, warnings are errors)"
rm -rf build/docs && mkdir -p build/docs
doxygen docs/Doxyfile

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DIM_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

step "release build and tests"
# Tests and benchmarks asked for by name: a cache that has them off would
# otherwise leave ctest nothing to run, which must fail too. Optimised as
# the default build is, without its debug information, which costs a third
# of the build's time and which nothing here reads.
build build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DIM_BUILD_TESTS=ON -DIM_BUILD_BENCH=ON
built
# The Windows builds begin here and go on beside the release build's tests
# and the next two steps, which mostly wait on their servers: at the lowest
# priority, so that the tests get the processor whenever they want it.
# For each architecture: imservice.dll, imskype.exe, the adapter's tests,
# the unit tests, the network's tests, the XMPP login against Prosody and
# the Skype stand-in; the installed package, and a host built against it.
# The two are built side by side, on Expat's and Libidn's sources from
# Debian; each one's output goes to build/windows-ARCH.log.
scripts/debian-source.sh expat build/expat-source
scripts/debian-source.sh --upstream libidn build/libidn-source
# Optimised as the default build is, without its debug information, which
# costs MinGW-w64 a third of the build's time.
windows_build() {
  local dir=build/windows-$1 toolchain="$PWD/cmake/mingw-$1.cmake"
  cmake -S windows -B "$dir" -DIM_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
  nice -n 19 cmake --build "$dir" -j"$jobs"
  rm -rf "$dir-installed" "$dir-host"
  cmake --install "$dir" --prefix "$PWD/$dir-installed" >/dev/null
  cmake -S tests/windows/package_host -B "$dir-host" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$PWD/$dir-installed" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
    -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
  nice -n 19 cmake --build "$dir-host" -j"$jobs"
}
windows_arches=(i686 x86_64)
windows_builds=()
for arch in "${windows_arches[@]}"; do
  windows_build "$arch" >"build/windows-$arch.log" 2>&1 &
  windows_builds+=($!)
done
ctest --test-dir build/release --output-on-failure --no-tests=error -j"$jobs"

step "imxmpp in pseudo-terminals against Prosody"
scripts/with-prosody.sh /usr/bin/python3 tests/cli/imxmpp_test.py build/release/tools/imxmpp

step "the example host, built against the installed package with CMake and with pkg-config"
rm -rf build/installed build/example-host
cmake --install build/release --prefix "$PWD/build/installed" >/dev/null
# C++14 asked for: the package's target raises it to what its headers need.
cmake -S examples/host -B build/example-host -DCMAKE_PREFIX_PATH="$PWD/build/installed" \
  -DCMAKE_CXX_STANDARD=14 -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build build/example-host -j"$jobs"
installed_pkg_config() { PKG_CONFIG_PATH="$PWD/build/installed/lib/pkgconfig" pkg-config "$@"; }
read -ra package_flags <<<"$(installed_pkg_config --cflags --libs imservice)"
g++ -std=c++17 -Wall -Wextra -Werror examples/host/main.cpp "${package_flags[@]}" \
  -Wl,-rpath,"$(installed_pkg_config --variable=libdir imservice)" \
  -o build/example-host/example_host_pc
# shellcheck disable=SC2016
scripts/with-prosody.sh bash -c 'for host in example_host example_host_pc; do
  EXAMPLE_JID=$DEMO_JID EXAMPLE_SERVER=127.0.0.1 EXAMPLE_PORT=$DEMO_PORT EXAMPLE_CA=$DEMO_CA \
    "build/example-host/$host" "$PWD/build/installed/lib/libimservice.so"
done'

step "the client example, built with CMake and with pkg-config from the same prefix"
cmake -S examples/hello -B build/hello-cmake -DCMAKE_PREFIX_PATH="$PWD/build/installed" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build build/hello-cmake -j"$jobs"
mkdir -p build/hello-pkgconfig
# --define-prefix: the package is used from where it was installed, not
# from the prefix it was configured for.
pkg_flags=$(PKG_CONFIG_PATH="$PWD/build/installed/lib/pkgconfig" \
  pkg-config --define-prefix --cflags --libs imclient)
# shellcheck disable=SC2086
g++ -std=c++20 -Wall -Wextra -Werror examples/hello/main.cpp $pkg_flags \
  -Wl,-rpath,"$PWD/build/installed/lib" -o build/hello-pkgconfig/hello
# Both log in, send one message and log out; then a refused connection and
# a certificate nobody trusts are each reported with their own code.
# shellcheck disable=SC2016
scripts/with-prosody.sh bash -c 'set -e
  # Runs the example and checks its exit code and the code its line names.
  expect() {
    local code=$1 status=$2 output rc=0
    shift 2
    output=$("$@") || rc=$?
    echo "$output"
    [ "$rc" = "$status" ] && [[ "$output" == "$code "* ]]
  }
  export EXAMPLE_JID=$DEMO_JID EXAMPLE_TO=$DEMO_FRIEND_JID EXAMPLE_SERVER=127.0.0.1
  for hello in build/hello-cmake/hello build/hello-pkgconfig/hello; do
    EXAMPLE_PORT=$DEMO_PORT EXAMPLE_CA=$DEMO_CA expect NS_OK 0 "$hello"
  done
  EXAMPLE_PORT=1 expect NS_ERROR_CONNECTION_REFUSED 1 build/hello-cmake/hello
  EXAMPLE_PORT=$DEMO_PORT expect NS_ERROR_TLS_CERT_UNTRUSTED 1 build/hello-cmake/hello'

step "the Windows builds begun beside the release tests: what is left of them"
for i in "${!windows_builds[@]}"; do
  arch=${windows_arches[$i]}
  if ! wait "${windows_builds[$i]}"; then
    tail -n 60 "build/windows-$arch.log"
    echo "the Windows build for $arch failed (build/windows-$arch.log)"
    exit 1
  fi
  echo "$arch: built ($(grep -c 'Built target' "build/windows-$arch.log") targets)"
done
windows_builds=()

step "the Windows programs started under Wine, beside the next builds"
# They mostly wait (on Wine, on their servers, on each other): the builds
# of the sanitizer and fuzzer checks run meanwhile, at the lowest priority,
# so that the programs get the processor whenever they want it. Their
# output comes when they are done.
# A 64-bit prefix, which runs the 32-bit programs as well. It is made on the
# first run (tens of seconds) and kept for later ones.
export WINEPREFIX="$PWD/build/wine64" WINEDEBUG=-all
# Wine's launcher can stall for good now and then: every program has a time
# limit, so that a stall fails the run instead of holding it.
# shellcheck disable=SC2016
timeout 1800 xvfb-run -a bash -c 'set -e
  # A program that crashes ends at once, with the line Wine prints saying
  # where, instead of waiting for a debugger (winedbg has held one until its
  # time limit); the GoogleTest programs report their crashes themselves.
  timeout 300 wine reg add "HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug" \
    /v Debugger /t REG_SZ /d "" /f >/dev/null
  for arch in i686 x86_64; do
    other=$([ "$arch" = i686 ] && echo x86_64 || echo i686)
    timeout 600 wine "build/windows-$arch/skype_tests.exe" --gtest_brief=1
    timeout 600 wine "build/windows-$arch/unit_tests.exe" --gtest_brief=1
    # The TLS cases have been seen to fail all at once on a Wine server that
    # earlier programs ran on: they start on a fresh one, and get a second
    # one if that happens anyway.
    net_tests() {
      wineserver -k || true
      timeout 600 /usr/bin/python3 tests/windows/script_host.py --run \
        wine "build/windows-$arch/net_tests.exe" --gtest_brief=1
    }
    net_tests || { echo "net_tests failed: once more on a fresh Wine server"; net_tests; }
    timeout 600 python3 tests/windows/xmpp_login_test.py --build "build/windows-$arch"
    timeout 900 python3 tests/windows/cross_process_test.py --arch "$arch" --build "build/windows-$arch" \
      --installed "build/windows-$arch-installed" --host "build/windows-$arch-host/package_host.exe" \
      --objdump "$arch-w64-mingw32-objdump" --other-build "build/windows-$other"
  done' >build/wine-tests.log 2>&1 &
wine_tests=$!

# The sanitizers' suites and the fuzzers are built with clang and GCC's
# sanitizers; only what runs below is built. Their debug information is
# line tables alone (-g1): enough for every report to name its files and
# lines, quicker to build than full debug information, and small enough
# for the test programs' precompiled header to pay (TestPrograms.cmake).
# Each program of the first runs in shards, each shard's cases in one
# process: a sanitized program's start costs as much as most of its cases,
# and the release build has run each case alone.
line_tables=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
cmake -S . -B build/asan -DIM_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DIM_SANITIZE=address,undefined \
  "${line_tables[@]}" -DIM_BUILD_BENCH=OFF -DIM_TEST_SHARDS=$((2 * jobs)) >/dev/null
nice -n 19 cmake --build build/asan -j"$jobs" --target unit_tests integration_tests skype_tests \
  client_tests imxmpp_tests
# Each fuzzer starts from the seeds and the regression inputs in fuzz/corpus.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DIM_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DIM_FUZZ=ON -DIM_BUILD_BENCH=OFF >/dev/null
fuzzers=(socket_input proxy_reply digest_md5 base64 scram dns_reply socket_transport)
nice -n 19 cmake --build build/fuzz -j"$jobs" --target "${fuzzers[@]/%/_fuzzer}"
# GCC warns, in every file that includes Asio, that ThreadSanitizer does not
# model atomic_thread_fence: a warning about Asio's headers, not this code.
cmake -S . -B build/tsan -DIM_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DIM_SANITIZE=thread \
  "${line_tables[@]}" -DIM_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-Wno-tsan >/dev/null
nice -n 19 cmake --build build/tsan -j"$jobs" --target skype_tests
built

step "the Windows programs under Wine: their output"
wine_status=0
wait "$wine_tests" || wine_status=$?
wine_tests=""
cat build/wine-tests.log
# Waits for Wine's server to end by itself, so that nothing is left running.
timeout 120 wineserver -w || wineserver -k
if [ "$wine_status" -ne 0 ]; then
  echo "the Windows programs under Wine failed ($wine_status)"
  exit 1
fi

step "AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure --no-tests=error \
  -j"$jobs" -LE peers

step "fuzzers, 30 seconds each"
# Proves that they build and run; the README says how to run them longer.
pids=()
for fuzzer in "${fuzzers[@]}"; do
  rm -rf "build/fuzz/found/$fuzzer" && mkdir -p "build/fuzz/found/$fuzzer"
  "build/fuzz/fuzz/${fuzzer}_fuzzer" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -dict=fuzz/xmpp.dict -artifact_prefix="build/fuzz/found/$fuzzer-" \
    "build/fuzz/found/$fuzzer" "fuzz/corpus/$fuzzer" >"build/fuzz/$fuzzer.log" 2>&1 &
  pids+=($!)
done
for i in "${!fuzzers[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${fuzzers[$i]}: $(grep -E '^Done [0-9]+ runs' "build/fuzz/${fuzzers[$i]}.log")"
  else
    tail -n 40 "build/fuzz/${fuzzers[$i]}.log"
    echo "${fuzzers[$i]}: failed"
    exit 1
  fi
done

step "ThreadSanitizer: the Skype adapter and its transport threads"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure --no-tests=error -j"$jobs" -L skype
