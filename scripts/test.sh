#!/usr/bin/env bash
# Checks the C++ formatting, then builds and runs every test: the normal build (with
# its sound tests once more on PipeWire, unless MELVANE_TEST_PIPEWIRE=0), the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the same tests under ThreadSanitizer,
# and a bounded run of the file-decoder fuzzer.
# Exits non-zero if anything failed.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
fuzz_seconds="${MELVANE_FUZZ_SECONDS:-60}"
jobs="$(nproc)"

bash scripts/install-deps.sh || exit 1

total_passed=0
total_failed=0
failed_stages=()

# ctest's own summary line gives the counts of each stage.
# run_ctest STAGE FOLDER [ctest options]; $prefix (an array) may wrap the call.
prefix=()
run_ctest() {
  local stage="$1" dir="$2"; shift 2
  local log
  log="$(mktemp)"
  "${prefix[@]}" ctest --test-dir "$dir" --output-on-failure --timeout 600 -j"$jobs" "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local line
  line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1)"
  rm -f "$log"
  if [ -n "$line" ]; then
    local failed all
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    all="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
    total_passed=$((total_passed + all - failed))
    total_failed=$((total_failed + failed))
  fi
  if [ "$status" -ne 0 ] || [ -z "$line" ]; then
    [ -z "$line" ] && total_failed=$((total_failed + 1))
    failed_stages+=("$stage")
  fi
}

build() {
  local stage="$1"; shift
  if ! bash scripts/build.sh "$@"; then
    echo "Build failed: $stage" >&2
    failed_stages+=("$stage (build)")
    total_failed=$((total_failed + 1))
    return 1
  fi
}

echo "=== Formatting ==="
if bash scripts/check-format.sh; then
  total_passed=$((total_passed + 1))
else
  total_failed=$((total_failed + 1)); failed_stages+=("format")
fi

echo "=== Tests ==="
# Every option is set here, since a folder's cache keeps whatever another command (such as
# scripts/start.sh, which builds the same folder without tests) chose before.
if build tests build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELVANE_BUILD_TESTS=ON -DMELVANE_BUILD_BENCH=ON \
     -DMELVANE_BUILD_FUZZ=OFF; then
  run_ctest tests build

  # Most desktops serve their clients through PipeWire's pulse server, not PulseAudio: the
  # live-audio and end-to-end suites run once more against it (MELVANE_TEST_PIPEWIRE=0 skips
  # this).
  if [ "${MELVANE_TEST_PIPEWIRE:-1}" = 1 ]; then
    echo "=== Sound tests on PipeWire's pulse server ==="
    MELVANE_SOUND_SERVER=pipewire run_ctest pipewire build -L sound
  fi
fi

echo "=== Tests under AddressSanitizer and UndefinedBehaviorSanitizer ==="
if build asan build-asan -DCMAKE_BUILD_TYPE=Debug -DMELVANE_SANITIZE=address,undefined \
     -DMELVANE_BUILD_TESTS=ON -DMELVANE_BUILD_BENCH=OFF -DMELVANE_BUILD_FUZZ=OFF; then
  # The suppressions name system libraries only (the X display's keyboard and D-Bus).
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$root/tests/sanitizers/asan.supp"
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_ctest asan build-asan
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi

echo "=== Tests under ThreadSanitizer ==="
# Every suite, since most start threads of their own or through Qt and the sound server's
# library. ThreadSanitizer needs the classic address layout, also when the build lists the
# tests by running them; setarch turns randomisation off for everything started under it.
# Qt, the sound server's library and the other system libraries are not built with it, so
# the memory accesses that ThreadSanitizer's interceptors see them make (memcpy, recvmsg
# inside their own lock-free buffers) are left out (ignore_noninstrumented_modules); their
# locks still count. The suppressions name system libraries only (tests/sanitizers/tsan.supp).
# Our own posts through Qt's event queue tell it about their ordering (platform/QueuedCall).
norandom=()
setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
tsan_start=$SECONDS
# Left out: the package test, which packs and unpacks files and starts none of our threads.
tsan_skip_labels='^package$'
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELVANE_SANITIZE=thread \
  -DMELVANE_BUILD_TESTS=ON -DMELVANE_BUILD_BENCH=OFF -DMELVANE_BUILD_FUZZ=OFF >/dev/null
if "${norandom[@]}" ninja -C build-tsan -j"$jobs"; then
  echo "ThreadSanitizer build: $((SECONDS - tsan_start)) s"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$root/tests/sanitizers/tsan.supp"
  prefix=("${norandom[@]}")
  run_ctest tsan build-tsan -LE "$tsan_skip_labels"
  prefix=()
  unset TSAN_OPTIONS
else
  failed_stages+=("tsan (build)"); total_failed=$((total_failed + 1))
fi
echo "ThreadSanitizer stage: $((SECONDS - tsan_start)) s"

echo "=== Fuzzing the file decoders (${fuzz_seconds} s) ==="
# Only the fuzzer and the libraries it links: the fuzz build instruments all it compiles.
if cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DMELVANE_BUILD_TESTS=OFF -DMELVANE_BUILD_BENCH=OFF -DMELVANE_BUILD_FUZZ=ON -DMELVANE_SANITIZE= \
     >/dev/null && ninja -C build-fuzz -j"$jobs" fuzz_decoders; then
  mkdir -p build-fuzz/fuzz/corpus
  if build-fuzz/fuzz/fuzz_decoders -max_total_time="$fuzz_seconds" -max_len=4096 \
       build-fuzz/fuzz/corpus fuzz/corpus >build-fuzz/fuzz.log 2>&1; then
    grep -E '^Done [0-9]+ runs' build-fuzz/fuzz.log || tail -n 2 build-fuzz/fuzz.log
    total_passed=$((total_passed + 1))
  else
    tail -n 60 build-fuzz/fuzz.log
    total_failed=$((total_failed + 1)); failed_stages+=("fuzz")
  fi
else
  failed_stages+=("fuzz (build)"); total_failed=$((total_failed + 1))
fi

echo
if [ ${#failed_stages[@]} -gt 0 ]; then
  echo "Failed stages: ${failed_stages[*]}"
fi
echo "all stages: ${total_passed} passed, ${total_failed} failed"
[ ${#failed_stages[@]} -eq 0 ] && [ "$total_failed" -eq 0 ]
