# shellcheck shell=bash
# How every script of the project speaks and ends. Each answers as the
# field's tools do: -h or --help prints its usage, the comment at its head,
# on standard output and exits 0; a usage error prints the reason and the
# usage on standard error and exits 2, before the script has touched
# anything. Everything else it says goes to standard error after its name,
# as say and die write it. Source it before anything else.

# How a script ends: done (0), a fault that the sentence before it names, a
# usage error, or, for a test, a skip that CTest reports as one
# (SKIP_RETURN_CODE).
readonly status_fault=1 status_usage=2 status_skip=77

# The running script, wherever it changes directory to, and its name as
# it is run from the project's top: scripts/test, tests/elf-contract.
cli_script=$(cd "$(dirname "$0")" && pwd)/${0##*/}
cli_name=${cli_script#"$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"/}

# say SENTENCE...: a sentence on standard error, after the script's name.
say() { echo "$cli_name: $*" >&2; }

# die SENTENCE...: says what went wrong and what to do; ends as a fault.
die() {
	say "$@"
	exit "$status_fault"
}

# skip SENTENCE...: says why a test cannot do its work here; ends as a skip.
skip() {
	say "$@"
	exit "$status_skip"
}

# usage_text: the comment at the head of the running script, without its marks.
usage_text() {
	awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$cli_script"
}

# usage_error REASON: the reason and the usage on standard error; exits 2.
usage_error() {
	say "$1"
	usage_text >&2
	exit "$status_usage"
}

# not_its_own OPTION: an option that the script does not take itself: -h or
# --help prints the usage and exits 0; any other is a usage error.
not_its_own() {
	case $1 in
	-h | --help)
		usage_text
		exit 0
		;;
	*) usage_error "unknown option $1" ;;
	esac
}

# options ARG...: the options before the first operand, for a script whose
# own options are already taken: each is one that not_its_own answers. "--"
# ends them.
options() {
	local arg
	for arg in "$@"; do
		case $arg in
		--) return 0 ;;
		-?*) not_its_own "$arg" ;;
		*) return 0 ;;
		esac
	done
}

# flags [NAME...] -- ARG...: the arguments of a script that takes no
# operands, only the options --NAME, which set the variable NAME to 1 (it is
# empty otherwise); not_its_own answers any other option, and an operand is a
# usage error.
flags() {
	local -a names=()
	local arg name
	while [[ $1 != -- ]]; do
		names+=("$1")
		declare -g "$1="
		shift
	done
	shift
	for arg; do
		for name in "${names[@]}"; do
			if [[ $arg == "--$name" ]]; then
				declare -g "$name=1"
				continue 2
			fi
		done
		case $arg in
		-?*) not_its_own "$arg" ;;
		*) usage_error "it takes no operands, not $arg" ;;
		esac
	done
}

# one_source_dir ARG...: the arguments of a test that takes one operand, the
# project's SOURCE-DIR, and no options of its own; sets source_dir to its
# absolute path.
one_source_dir() {
	options "$@"
	(($# == 1)) || usage_error "it takes one SOURCE-DIR"
	# shellcheck disable=SC2034 # for the test that calls it
	source_dir=$(cd "$1" && pwd)
}
