# Sourced by the benchmarks and comparisons that read the real-document
# corpus (real/, derived/; never committed): FOLIVANE_CORPUS names it, else
# the folder `corpus` beside the source tree. Exported for the programs and
# inline scripts they start.
FOLIVANE_CORPUS=${FOLIVANE_CORPUS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/corpus}
export FOLIVANE_CORPUS
