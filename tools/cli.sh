# shellcheck shell=bash
# Sourced by the project's shell tools, before they change folder: one way for all of them to
# answer --help, to refuse what they do not take, and to take the lock on the build folder.
#
#   cliSetup NAME SYNOPSIS   NAME starts every message ("make-release"); SYNOPSIS follows
#                            "usage: " (the command and its arguments)
#   cliHelp                  the usage line and the tool's header comment on stdout; exit 0
#   cliUsageError PROBLEM    "NAME: PROBLEM; usage: SYNOPSIS (--help for more)" on stderr; exit 2
#   cliNoArguments "$@"      for a tool that takes no arguments: --help answered, anything refused
#   cliOption ARG            for a tool's own parsing: --help/-h answered, another option refused
#   cliTake VALUED ARG...    for a tool's own parsing, of its first argument ARG: one of the
#                            options VALUED names ("--one|--two") sets option to it and value to
#                            the next ARG (refused when there is none), for the tool to shift 2;
#                            --help/-h is answered; another option or argument is refused
#   cliCount OPTION VALUE LEAST MOST
#                            prints VALUE, a whole number from LEAST to MOST in decimal digits
#                            alone (no sign, no unit; leading zeros allowed), or refuses it
#                            saying the range
#   buildLock ROOT           holds ROOT/build/.lock until the process ends; while another tool
#                            of this folder holds it, says so and waits. The tools and stages a
#                            holder starts find it held (QV_BUILD_LOCK: the build folders held,
#                            one a line) and go on; wine-run closes the locks' files
#                            (QV_BUILD_LOCK_FDS), or the Wine services would keep them held
#   writableBuild ROOT       ends the tool, exit code 1, with one line that names ROOT/build
#                            unless it can be written (made if need be); buildLock checks it
#   cliStage "$@"            for a test stage: no arguments, and the lock on the project's build
#   cliSourcedOnly "$@"      for a file of functions that the tools source, when it is run
#                            instead: --help answered, anything else refused (it does nothing
#                            of its own), this file included
cliScript=$(realpath -- "$0")

cliSetup() { cliName=$1 cliSynopsis=$2; }

cliHelp() {
  echo "usage: $cliSynopsis"
  # The header comment: the lines after the first that start with "#", up to the first that does not.
  sed -n '2,${/^#/!q;s/^# \{0,1\}//p}' "$cliScript"
  exit 0
}

cliUsageError() {
  echo "$cliName: $1; usage: $cliSynopsis (--help for more)" >&2
  exit 2
}

cliCount() {
  local option=$1 value=$2 least=$3 most=$4 digits
  # Leading zeros aside, more digits than MOST has is too large for the shell's arithmetic too.
  digits=${value#"${value%%[1-9]*}"}
  if ! [[ $value =~ ^[0-9]+$ ]] || [ "${#digits}" -gt "${#most}" ] || [ $((10#${digits:-0})) -gt "$most" ] ||
     [ $((10#${digits:-0})) -lt "$least" ]; then
    cliUsageError "$option takes a whole number from $least to $most, not '$value'"
  fi
  echo $((10#${digits:-0}))
}

cliOption() {
  case "$1" in
    -h|--help) cliHelp ;;
    *) cliUsageError "unknown option $1" ;;
  esac
}

cliTake() {
  local valued=$1
  shift
  option=$1
  case "|$valued|" in
    *"|$option|"*) [ $# -ge 2 ] || cliUsageError "$option needs a value"
      value=$2
      return ;;
  esac
  case "$option" in
    -*) cliOption "$option" ;;
    *) cliUsageError "unknown argument '$option'" ;;
  esac
}

cliNoArguments() {
  [ $# -eq 0 ] && return
  case "$1" in
    -*) cliOption "$1" ;;
    *) cliUsageError "no arguments are taken, not '$1'" ;;
  esac
}

# What cannot be written is said here, once, rather than by whatever first fails to write there.
writableBuild() {
  local build problem
  build=$(realpath -m -- "$1/build")
  if ! problem=$({ mkdir -p -- "$build" && : >>"$build/.lock"; } 2>&1) || ! [ -w "$build" ]; then
    echo "$cliName: cannot write in the build folder $build (${problem:+${problem##*: }; }it must be writable): run this in a checkout, or a copy of one, that you can write" >&2
    exit 1
  fi
}

buildLock() {
  local build
  build=$(realpath -m -- "$1/build")
  ! grep -qxF -- "$build" <<<"${QV_BUILD_LOCK:-}" || return 0
  writableBuild "$1"
  exec {cliLockFd}>>"$build/.lock"
  if ! flock -n "$cliLockFd"; then
    echo "$cliName: waiting for another build in this folder ($build) to finish" >&2
    flock "$cliLockFd"
  fi
  export QV_BUILD_LOCK=${QV_BUILD_LOCK:+$QV_BUILD_LOCK$'\n'}$build QV_BUILD_LOCK_FDS="${QV_BUILD_LOCK_FDS:-} $cliLockFd"
}

cliStage() {
  cliSetup "$(basename "$cliScript" .sh)" "bash tools/test-stages/$(basename "$cliScript")"
  cliNoArguments "$@"
  buildLock "$(dirname "$cliScript")/../.."
}

cliSourcedOnly() {
  cliSetup "$(basename "$cliScript" .sh)" "source tools/$(basename "$cliScript")"
  [ $# -gt 0 ] || cliUsageError "it is sourced by the project's tools, not run"
  cliNoArguments "$@"
}
if [ "${BASH_SOURCE[0]}" = "$0" ]; then cliSourcedOnly "$@"; fi
