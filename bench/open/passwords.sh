# Sourced by the bench/open scripts: fills the associative array `passwords`
# (absolute file path -> password) from every derived/index.tsv at or above
# the folders given, and below them.
declare -A passwords
load_index() {
  local index=$1 root
  root=$(dirname "$(dirname "$index")")
  while IFS=$'\t' read -r file base variant password; do
    [[ "$file" == \#* || -z "$file" ]] && continue
    passwords["$(realpath -m "$root/$file")"]=$password
  done <"$index"
}
load_passwords() {
  local folder dir index
  for folder in "$@"; do
    dir=$(realpath "$folder")
    while [[ "$dir" != / ]]; do
      [[ -f "$dir/index.tsv" ]] && load_index "$dir/index.tsv"
      dir=$(dirname "$dir")
    done
    while IFS= read -r -d '' index; do load_index "$index"; done < <(find "$folder" -name index.tsv -print0)
  done
}
