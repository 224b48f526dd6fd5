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

# options ARG...: the options before the first operand, for a script whose
# own options are already taken: -h or --help prints the usage and exits 0,
# any other is a usage error. "--" ends them.
options() {
	local arg
	for arg in "$@"; do
		case $arg in
		--) return 0 ;;
		-h | --help)
			usage_text
			exit 0
			;;
		-?*) usage_error "unknown option $arg" ;;
		*) return 0 ;;
		esac
	done
}
