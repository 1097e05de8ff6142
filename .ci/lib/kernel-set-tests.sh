# shellcheck shell=bash
# Sourced by the stages that read a ctest log for one kernel set's tests
# (the ctest names ending in /SET: KernelSet.../SET, Rows420.../SET).

# kernel_set_tests LOG SET ran|skipped WHERE
# ran: at least one of SET's tests passed and none was skipped or failed.
# skipped: none of them passed (the CPU lacks the set).
# Prints what it found; fails, saying so, otherwise.
kernel_set_tests() {
  local log=$1 set=$2 want=$3 where=$4 passed others
  passed=$(grep -cE "Test +#[0-9]+: [^ ]+/$set .*Passed" "$log" || true)
  others=$(grep -cE "Test +#[0-9]+: [^ ]+/$set .*(Skipped|Failed|Not Run)" "$log" || true)
  case $want in
    ran)
      if [ "$passed" -eq 0 ] || [ "$others" -ne 0 ]; then
        echo "the $set kernel-set tests did not all run $where ($passed passed, $others not)"
        return 1
      fi
      echo "$set kernel-set tests passed $where: $passed" ;;
    skipped)
      [ "$passed" -eq 0 ] || { echo "$passed $set kernel-set tests ran $where"; return 1; }
      echo "$set kernel-set tests not run $where, as expected" ;;
    *) echo "kernel_set_tests: ran or skipped, not $want"; return 2 ;;
  esac
}
