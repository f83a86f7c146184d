# The programs a benchmark measures against, installed from Debian when missing. Each argument is
# COMMAND=PACKAGE; the program itself needs none of them.
#   source "$root/bench/lib/yardsticks.sh"; need_yardsticks jq=jq rg=ripgrep
need_yardsticks() {
  local missing=() pair
  for pair in "$@"; do
    command -v "${pair%%=*}" >/dev/null || missing+=("${pair#*=}")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
}
