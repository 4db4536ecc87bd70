# Sourced by the test wrappers: `needs PROGRAM...` ends the script when one is missing, with 77
# (CTest's skip) on a developer's machine and 1 under CI (CI=true), where scripts/setup installs
# every program and a skip would let the run pass without the test.
needs() {
  for program in "$@"; do
    command -v "$program" >/dev/null 2>&1 && continue
    if [ "${CI:-}" = true ]; then
      echo "$program is missing; under CI every test runs (scripts/setup installs what they need)"
      exit 1
    fi
    echo "$program is missing: skipped"
    exit 77
  done
}
