# shellcheck shell=bash
# Shared by the check scripts: each clause is a sentence that holds or fails
# with the reason why. Source it, call check for each clause, then finish.

clauses=0
failures=0

# check CLAUSE PROBLEM COMMAND...: the clause holds when the command succeeds.
check() {
	local clause=$1 problem=$2
	shift 2
	clauses=$((clauses + 1))
	if "$@"; then
		echo "ok    $clause"
	else
		echo "FAIL  $clause: $problem"
		failures=$((failures + 1))
	fi
}

# has TEXT REGEX, lacks TEXT REGEX: whether an extended regex matches a line.
has() { grep -Eq -- "$2" <<<"$1"; }
lacks() { ! has "$@"; }

# finish NAME SUBJECT: says how many clauses held; fails if any did not.
finish() {
	echo "$1: $((clauses - failures)) of $clauses clauses hold for $2"
	((failures == 0))
}

# copy_project FROM TO: a copy of the project to build or break, with its git
# history, which dates the release archive, and its fetched sysroots linked
# in; without its build directories.
copy_project() {
	mkdir -p "$2"
	tar -C "$1" --exclude=./build --exclude=./.sysroots -cf - . | tar -C "$2" -xf -
	ln -s "$1/.sysroots" "$2/.sysroots"
}
