# shellcheck shell=bash
# Shared by the check scripts: each clause is a sentence that holds or fails
# with the reason why. Source it, call check for each clause, then finish.

# shellcheck source=cmake/target.env
source "$(dirname "${BASH_SOURCE[0]}")/../../cmake/target.env"

# The flags that a Yocto build gives a recipe's build: the packagers' own.
# shellcheck disable=SC2034 # for the tests that source this
packager_cflags="-O2 -pipe -g -feliminate-unused-debug-types" \
	packager_ldflags="-Wl,-O1 -Wl,--hash-style=gnu -Wl,--as-needed"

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

# own_namespace KIND WITHOUT: sets `unshared` to the command that runs another
# in a new namespace of KIND (net, mount) of its own: unshare(1), as another
# user than root in a new user namespace too, in which it is root. Where that
# cannot run true, skips the test, naming the right that this user lacks, and
# saying that without it WITHOUT.
own_namespace() {
	local kind=$1 without=$2 error lacks where capabilities
	# shellcheck disable=SC2034 # for the tests that call it
	unshared=(unshare "--$kind")
	((EUID == 0)) || unshared=(unshare --map-root-user "--$kind")
	if error=$("${unshared[@]}" true 2>&1); then
		return 0
	fi
	# The shell's effective capabilities, of which CAP_SYS_ADMIN is bit 21.
	capabilities=$(awk '$1 == "CapEff:" { print $2 }' "/proc/$$/status")
	if ((EUID != 0)); then
		lacks="this system does not allow unprivileged user namespaces"
		where="as root, or where unprivileged user namespaces are allowed"
	elif (((16#$capabilities >> 21) & 1)); then
		lacks="this root has CAP_SYS_ADMIN, yet a seccomp filter or a security module such as AppArmor refuses it"
		where="where root may make a ${kind/#net/network} namespace"
	else
		lacks="this root lacks CAP_SYS_ADMIN, as in a container with default rights"
		where="where root has CAP_SYS_ADMIN"
	fi
	skip "'${unshared[*]} true' fails (${error%%$'\n'*}): $lacks, so $without; run it $where"
}

# stand_ins DIR LOG STATUS TOOL...: in DIR, a stand-in for each tool that
# notes its call ("TOOL ARGUMENT...") in LOG and exits with STATUS.
stand_ins() {
	local dir=$1 log=$2 status=$3 tool
	shift 3
	mkdir -p "$dir"
	for tool; do
		printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit %s\n' "$tool" "$log" "$status" >"$dir/$tool"
		chmod +x "$dir/$tool"
	done
}

# copy_source FROM TO: a copy of what git tracks in the project FROM, as it
# stands there, uncommitted changes and all, and nothing else: no build
# directory, stray file or editor's swap file of the user's goes into it.
copy_source() {
	local file
	git -C "$1" rev-parse --git-dir >/dev/null 2>&1 ||
		die "$1 is not a git checkout, so there is no telling what of it is the project; test a clone of it"
	mkdir -p "$2"
	# A file deleted from the working tree but not yet from git is left out.
	git -C "$1" ls-files -z --cached | while IFS= read -r -d '' file; do
		if [[ -e $1/$file || -L $1/$file ]]; then
			printf '%s\0' "$file"
		fi
	done | tar -C "$1" --null --no-recursion -T - -cf - | tar -C "$2" -xf -
}

# copy_project FROM TO: a copy of the project to build or break, with its git
# history, which dates the release archive, and what its set-up fetched
# linked in.
copy_project() {
	copy_source "$1" "$2"
	cp -a "$1/.git" "$2/.git"
	ln -s "$1/$SYSROOTS" "$2/$SYSROOTS"
}
