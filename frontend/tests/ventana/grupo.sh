# Sourced by the window scripts. arrancar_en_grupo PROGRAM LOG starts the program in a process group of its
# own and sets pid; on the way out the whole group (its web processes too) is ended and waited for, so
# nothing still writes into the test's home once the script returns.
arrancar_en_grupo() {
  setsid "$1" >"$2" 2>&1 &
  pid=$!
  trap terminar_grupo EXIT
}

terminar_grupo() {
  kill -TERM -- -"$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  for _ in $(seq 1 100); do
    pgrep -g "$pid" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  kill -KILL -- -"$pid" 2>/dev/null
}
