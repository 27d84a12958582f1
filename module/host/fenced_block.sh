# Sourced by the documentation tests. fenced_block FILE MARKER LANGUAGE
# prints the lines of the fenced block that follows FILE's line
# "<!-- [MARKER] -->" and opens with "```LANGUAGE"; nothing when the marker
# is missing or another line follows it.
fenced_block() {
  awk -v m="<!-- [$2] -->" -v open="\`\`\`$3" '
    state == 2 && $0 == "```" { exit }
    state == 2 { print }
    state == 1 { state = ($0 == open) ? 2 : 0 }
    $0 == m { state = 1 }' "$1"
}
