# Sourced by the test command and its steps (fuzz.sh, tidy.sh,
# test-windows.sh, demo.sh): how many cores this process is given, and the
# parallelism that follows from it.
#
#   pellaro_cores        the CPUs of the affinity mask (nproc; `taskset -c 0,1`
#                        gives 2), or fewer when a CPU quota of the process's
#                        cgroups allows less (cgroup v2 cpu.max, v1
#                        cpu.cfs_quota_us over cpu.cfs_period_us, the tightest
#                        of its cgroup and those above it, rounded up); at least 1
#   pellaro_jobs         PELLARO_JOBS, or one job a core
#   pellaro_test_jobs    PELLARO_TEST_JOBS, or one more than pellaro_jobs: tests
#                        of whole workflows wait on adb and the unit, and one
#                        test more than cores keeps every core busy

# The CPU quota in whole cores (rounded up) of the cgroups of the process
# whose cgroup file and mount table are given; nothing when none is set.
pellaro_cgroup_quota() {
  local cgroup_file=${1:-/proc/self/cgroup} mountinfo=${2:-/proc/self/mountinfo}
  local hierarchy controllers path v1_path="" v2_path=""
  [ -r "$cgroup_file" ] && [ -r "$mountinfo" ] || return 0
  while IFS=: read -r hierarchy controllers path; do
    if [ "$hierarchy" = 0 ] && [ -z "$controllers" ]; then
      v2_path=$path
    elif [[ ",$controllers," == *,cpu,* ]]; then
      v1_path=$path
    fi
  done <"$cgroup_file"

  local line i fstype super root mount dir limit period cores best=""
  local -a fields
  while read -r line; do
    read -ra fields <<<"$line"
    # The optional fields end with "-"; the file system type, the source and
    # the super block's options follow it.
    for ((i = 6; i < ${#fields[@]}; i++)); do [ "${fields[$i]}" = - ] && break; done
    fstype=${fields[$((i + 1))]:-}
    super=${fields[$((i + 3))]:-}
    root=${fields[3]}
    mount=${fields[4]%/}
    if [ "$fstype" = cgroup2 ] && [ -n "$v2_path" ]; then
      path=$v2_path
    elif [ "$fstype" = cgroup ] && [[ ",$super," == *,cpu,* ]] && [ -n "$v1_path" ]; then
      path=$v1_path
    else
      continue
    fi
    # The cgroup's folder below the mount (the mount may show a part of the
    # hierarchy only), then each folder above it up to the mount.
    [ "$root" = / ] || path=${path#"$root"}
    dir=$mount${path%/}
    while :; do
      limit="" period=""
      if [ "$fstype" = cgroup2 ] && [ -r "$dir/cpu.max" ]; then
        read -r limit period <"$dir/cpu.max" || true
      elif [ "$fstype" = cgroup ] && [ -r "$dir/cpu.cfs_quota_us" ] && [ -r "$dir/cpu.cfs_period_us" ]; then
        read -r limit <"$dir/cpu.cfs_quota_us" || true
        read -r period <"$dir/cpu.cfs_period_us" || true
      fi
      if [[ "$limit" =~ ^[0-9]+$ ]] && [[ "$period" =~ ^[0-9]+$ ]] && [ "$limit" -gt 0 ] && [ "$period" -gt 0 ]; then
        cores=$(((limit + period - 1) / period))
        if [ -z "$best" ] || [ "$cores" -lt "$best" ]; then best=$cores; fi
      fi
      [ "${#dir}" -gt "${#mount}" ] || break
      dir=${dir%/*}
    done
  done <"$mountinfo"
  [ -z "$best" ] || echo "$best"
}

pellaro_cores() {
  local cores quota
  # nproc would also follow the OpenMP variables, which say nothing of this machine.
  cores=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc 2>/dev/null) || cores=1
  quota=$(pellaro_cgroup_quota)
  if [ -n "$quota" ] && [ "$quota" -lt "$cores" ]; then cores=$quota; fi
  [ "$cores" -ge 1 ] 2>/dev/null || cores=1
  echo "$cores"
}

pellaro_jobs() {
  echo "${PELLARO_JOBS:-$(pellaro_cores)}"
}

pellaro_test_jobs() {
  echo "${PELLARO_TEST_JOBS:-$(($(pellaro_jobs) + 1))}"
}
