# shellcheck shell=bash
# Shared by the scripts that fetch Debian packages for the ARM build and its
# tests with an apt configuration of their own, apart from the machine's:
# their own sources, lists and cache, no installed packages, and signatures
# checked against the Debian archive keyring. Source it after cli.sh.

debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# require_apt: stops with a sentence if apt or the keyring is missing.
require_apt() {
	local tool
	for tool in apt-get apt-cache dpkg-deb; do
		if ! command -v "$tool" >/dev/null; then
			die "$tool is missing; this needs a Debian machine"
		fi
	done
	if [[ ! -r $debian_keyring ]]; then
		die "$debian_keyring is missing; install debian-archive-keyring"
	fi
}

# machine_mirror LABEL: the machine's own mirror for an archive, as its apt
# configuration names it (LABEL Debian or Debian-Security); empty if none.
machine_mirror() {
	# shellcheck disable=SC2016 # apt's own format, not the shell's
	apt-get indextargets --format '$(REPO_URI)' "Label: $1" | head -n 1
}

# private_apt DIR ARCH SOURCE...: sets the array `apt` to the options that
# make apt-get and apt-cache use only these sources ("URI SUITE COMPONENT"),
# for one architecture (or ARCH "source": their source packages), with lists
# and cache in DIR, which it empties, and apt_log to DIR.log, the log of
# apt_quietly.
private_apt() {
	local dir=$1 arch=$2 source
	shift 2
	rm -rf "$dir"
	mkdir -p "$dir/lists/partial" "$dir/archives/partial"
	apt_log=$dir.log
	: >"$apt_log"
	for source in "$@"; do
		if [[ $arch == source ]]; then
			echo "deb-src [signed-by=$debian_keyring] $source"
		else
			echo "deb [arch=$arch signed-by=$debian_keyring] $source"
		fi
	done >"$dir/sources.list"
	apt=(
		-o Dir::Etc::SourceList="$dir/sources.list"
		-o Dir::Etc::SourceParts=/nonexistent
		-o Dir::State::Lists="$dir/lists"
		-o Dir::State::Status=/dev/null
		-o Dir::Cache="$dir"
		-o Dir::Cache::Archives="$dir/archives"
		-o APT::Get::AllowUnauthenticated=false
		-o Acquire::AllowInsecureRepositories=false
	)
	if [[ $arch != source ]]; then
		apt+=(-o APT::Architecture="$arch" -o APT::Architectures="$arch")
	fi
	# Run as root, apt drops to its own user, who may not write into DIR.
	if ((EUID == 0)); then
		apt+=(-o APT::Sandbox::User=root)
	fi
}

# apt_quietly COMMAND...: runs a command with its output added to apt_log;
# if it fails, shows the log and fails.
apt_quietly() {
	"$@" >>"$apt_log" 2>&1 && return
	cat "$apt_log" >&2
	return 1
}

# apt_update: fetches the lists of the sources, as apt_quietly does, and
# fails when any of them could not be fetched: apt-get update itself only
# warns, and goes on with no lists.
apt_update() {
	apt_quietly apt-get "${apt[@]}" update || return
	if grep -q '^[WE]: Failed to fetch' "$apt_log"; then
		grep '^[WE]: Failed to fetch' "$apt_log" >&2
		return 1
	fi
}

# apt_download DIR PACKAGE=VERSION...: fetches the packages into DIR.
apt_download() {
	(cd "$1" && apt-get "${apt[@]}" download "${@:2}")
}

# private_bookworm DIR ARCH: private_apt for Debian bookworm, its updates
# and, where the machine has one, its security archive, from the machine's
# own mirrors, with the lists fetched; stops with a sentence when it cannot.
private_bookworm() {
	local main security sources
	main=$(machine_mirror Debian)
	security=$(machine_mirror Debian-Security)
	if [[ -z $main ]]; then
		die "no Debian archive in this machine's apt sources"
	fi
	sources=("$main bookworm main" "$main bookworm-updates main")
	[[ -z $security ]] || sources+=("$security bookworm-security main")
	private_apt "$1" "$2" "${sources[@]}"
	if ! apt_update; then
		die "cannot fetch bookworm's $2 lists from $main; the lines above say why"
	fi
}
