# shellcheck shell=bash
# Shared by the project's shell scripts, so that each answers as the field's
# tools do: -h or --help prints its usage, the comment at its head, on
# standard output and exits 0; a usage error prints the reason and the usage
# on standard error and exits 2, before the script has touched anything.
# Source it before anything else.

# The running script, wherever it changes directory to.
cli_script=$(cd "$(dirname "$0")" && pwd)/${0##*/}

# usage_text: the comment at the head of the running script, without its marks.
usage_text() {
	awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$cli_script"
}

# usage_error REASON: the reason and the usage on standard error; exits 2.
usage_error() {
	{
		echo "${0##*/}: $1"
		usage_text
	} >&2
	exit 2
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
