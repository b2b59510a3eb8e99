# The progress line of the long runs (sourced): on a terminal one line rewritten in place, in a
# pipe or a log one line every QOR_PROGRESS_EVERY seconds (default 10).
#   progress_start; progress "text"...; progress_end
progress_start() {
  _progress_tty=0
  [ -t 1 ] && _progress_tty=1
  _progress_every=${QOR_PROGRESS_EVERY:-10}
  _progress_last=-1
  _progress_begin=$SECONDS
  _progress_shown=0
}
# Seconds as m:ss, or h:mm:ss from an hour on.
progress_clock() {
  local s=$1
  if [ "$s" -ge 3600 ]; then printf '%d:%02d:%02d' $((s / 3600)) $((s % 3600 / 60)) $((s % 60))
  else printf '%d:%02d' $((s / 60)) $((s % 60)); fi
}
# Elapsed seconds since progress_start.
progress_elapsed() { echo $((SECONDS - _progress_begin)); }
progress() {  # text
  if [ "$_progress_tty" = 1 ]; then
    printf '\r\033[K%s' "$1"
    _progress_shown=1
  elif [ "$_progress_last" -lt 0 ] || [ $((SECONDS - _progress_last)) -ge "$_progress_every" ]; then
    printf '%s\n' "$1"
    _progress_last=$SECONDS
  fi
}
# Ends the line on a terminal (what follows starts on a line of its own).
progress_end() {
  [ "$_progress_shown" = 1 ] && printf '\n'
  _progress_shown=0
  return 0
}
