#!/usr/bin/env bash
# Trains the thirteen tree ensembles of the learned stages on a training set
# and writes them where the build embeds them:
#
#   tools/learned/retrain.sh SET [--work DIR] [--seed S] [--jobs N] [--build DIR] [--from MODEL]
#                                [--heldapart MANIFEST]...
#
# SET is a set built by bench/learned/build_training.sh and labelled by
# bench/learned/labels.sh (SET/manifest.tsv, SET/seed-NNN/, SET/labels/).
# Steps run in the order the features need, since a stage's rows read what
# the models before it say:
#   list openings and line classes; heading and caption lines; list items
#   (they read the line classes); the two line networks (their own trainer);
#   column bridge; column and row boundaries (the stripes read the bridge
#   flags); table region; first table classifier (it reads the heading
#   probabilities); judge (the list signal); verifier (the judge and the cell
#   models' grids); second table classifier (the verifier's choice).
# Each step dumps every document's rows with `folivane-tool learned-dump`
# (built with the models trained so far), merges them into WORK/data/MODEL
# beside a copy of the set's manifest, trains with train.py (which refuses a
# held-apart or unknown document by name), writes
# libs/pdf-engine/models/MODEL.model, its line of libs/pdf-engine/models/MANIFEST
# and tests/fixtures/learned/exported/MODEL.margins (the C++ test's
# expected margins), then rebuilds folivane-tool for the next step.
# --from MODEL starts at MODEL's step, keeping the models before it.
# WORK (default SET/retrain) holds the dumps: generated documents' rows,
# never to be committed. Per-step times go to WORK/times.tsv.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
set_dir="${1:?usage: retrain.sh SET [--work DIR] [--seed S] [--jobs N] [--build DIR] [--from MODEL] [--heldapart M]...}"
shift
work="" seed=263 jobs=2 build="$root/build/ci" from="" heldapart=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --work) work="$2"; shift ;;
    --seed) seed="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --build) build="$2"; shift ;;
    --from) from="$2"; shift ;;
    --heldapart) heldapart+=("$2"); shift ;;
    *) echo "retrain.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
work="${work:-$set_dir/retrain}"
tool="$build/bin/folivane-tool"
models="$root/libs/pdf-engine/models"
fixtures="$root/tests/fixtures/learned/exported"
py=/usr/bin/python3
# Unpinned, xgboost's and numpy's threads fight the machine's other work: the
# same small training took 178 s unpinned on a loaded machine, 1.3 s pinned.
export OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE

[[ -f "$set_dir/manifest.tsv" ]] || { echo "retrain.sh: $set_dir/manifest.tsv is missing" >&2; exit 2; }
[[ -d "$set_dir/labels" ]] || { echo "retrain.sh: $set_dir/labels is missing (bench/learned/labels.sh SET)" >&2; exit 2; }
"$py" -c "import xgboost" 2>/dev/null || { echo "retrain.sh: python3-xgboost is missing (scripts/setup --bench)" >&2; exit 2; }
# A held-apart seed in the set, or a document that is a held-apart one under
# another name (--heldapart), stops everything before any dump.
for s in $(awk -F'\t' 'NR > 1 {print $1}' "$set_dir/manifest.tsv" | sort -u); do
  [[ "$("$py" "$root/bench/learned/splits.py" role "$s")" == train ]] ||
    { echo "retrain.sh: $set_dir/manifest.tsv lists held-apart seed $s" >&2; exit 2; }
done
heldapart_args=()
if [[ ${#heldapart[@]} -gt 0 ]]; then
  heldapart_args=(--heldapart "${heldapart[@]}")
  "$py" "$root/bench/learned/splits.py" check --train "$set_dir/manifest.tsv" --heldapart "${heldapart[@]}" >/dev/null
fi

steps=(
  "list_opens line_classes"
  "heading_lines caption_lines"
  "list_item"
  "line_networks"
  "table_column_bridge"
  "table_column_boundary table_row_boundary"
  "table_region"
  "table_is"
  "table_judge"
  "table_verifier"
  "table_is_v2"
)

build_tool() {
  cmake --build "$build" -j "$jobs" --target folivane-tool >"$work/build.log" 2>&1 ||
    { echo "retrain.sh: building folivane-tool failed (see $work/build.log)" >&2; exit 1; }
}

dump_model() {  # dump_model MODEL: every document's rows, then one table
  local model="$1" out="$work/dumps/$1"
  rm -rf "$out" && mkdir -p "$out" "$work/data"
  # One line per document the labels kept: seed folder, name. Rows are named
  # "seed-NNN/NAME" (--document), which the held-apart guard reads.
  awk -F'\t' 'NR > 1 {printf "seed-%03d\t%s\n", $1, $3}' "$set_dir/manifest.tsv" |
    while IFS=$'\t' read -r s name; do
      if [[ -f "$set_dir/labels/$s/$name.jsonl" ]]; then printf '%s\t%s\n' "$s" "$name"; fi
    done >"$out/documents.tsv"
  mkdir -p $(cut -f1 "$out/documents.tsv" | sort -u | sed "s|^|$out/|")
  # shellcheck disable=SC2016
  xargs -P "$jobs" -L 1 bash -c '"$0" learned-dump "$1/$3/untagged/$4.pdf" --labels "$1/labels/$3/$4.jsonl" \
      --document "$3/$4" --model "$2" "$5/$3/$4" 2>>"$5/$3/$4.err" || { echo "retrain.sh: learned-dump of $3/$4 failed: $(tail -1 "$5/$3/$4.err")" >&2; exit 255; }' \
    "$tool" "$set_dir" "$model" <<<"$(awk -v o="$out" -F'\t' '{print $1, $2, o}' "$out/documents.tsv")"
  local stems=()
  while IFS=$'\t' read -r s name; do stems+=("$out/$s/$name"); done <"$out/documents.tsv"
  cp "$set_dir/manifest.tsv" "$work/data/manifest.tsv"
  "$py" "$here/tables.py" merge "$work/data/$model" "${stems[@]}"
}

mkdir -p "$work" "$fixtures"
[[ -f "$work/times.tsv" ]] || printf 'step\tmodel\tdump_s\ttrain_s\n' >"$work/times.tsv"
build_tool
probe="$("$tool" learned-dump 2>&1 || true)"
if [[ "$probe" == *"unknown verb"* ]]; then
  echo "retrain.sh: $tool has no learned-dump verb yet: no stage dumps its feature rows" >&2
  exit 2
fi
started=$([[ -z "$from" ]] && echo 1 || echo 0)
total_start=$(date +%s.%N)
for k in "${!steps[@]}"; do
  for model in ${steps[$k]}; do
    [[ "$model" == "$from" ]] && started=1
    [[ $started == 1 ]] || continue
    if [[ "$model" == line_networks ]]; then
      if [[ -x "$here/train_line_networks.sh" ]]; then
        bash "$here/train_line_networks.sh" "$set_dir" "$work"
      else
        echo "retrain.sh: step $((k + 1)): the line networks have no trainer here yet; their stages keep their current weights"
      fi
      continue
    fi
    # A stage that dumps no rows yet keeps the model file it has: the tool
    # names the models it dumps when asked for one it does not know.
    refused="$("$tool" learned-dump /dev/null --labels /dev/null --model "$model" "$work/probe" 2>&1 || true)"
    if [[ "$refused" == *"unknown model $model "* ]]; then
      echo "retrain.sh: step $((k + 1)): learned-dump has no rows for $model yet; its model file stays as it is"
      continue
    fi
    t0=$(date +%s.%N)
    dump_model "$model"
    t1=$(date +%s.%N)
    "$py" "$here/train.py" "$model" --data "$work/data" --seed "$seed" --out "$models/$model.model" \
      --manifest "$models/MANIFEST" "${heldapart_args[@]}"
    "$py" "$here/exported_margins.py" "$models/$model.model" "$fixtures/$model.margins"
    t2=$(date +%s.%N)
    printf '%d\t%s\t%.1f\t%.1f\n' $((k + 1)) "$model" "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)" >>"$work/times.tsv"
  done
  [[ $started == 1 ]] && build_tool
done
printf 'retrain.sh: all steps in %.0f s (load %s); per step in %s\n' "$(echo "$(date +%s.%N) - $total_start" | bc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" "$work/times.tsv"
