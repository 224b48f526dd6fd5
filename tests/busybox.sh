# shellcheck shell=bash
# Shared by the tests that run the minimal BusyBox: where scripts/setup-busybox
# left it. Source it.

# current_busybox NAME FILE: the path of FILE (busybox or busybox-arm) of the
# build that matches tests/busybox.config; stops with the command that makes
# it when there is none.
current_busybox() {
	local project current stamp
	project=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
	current=$project/.sysroots/busybox/current
	stamp=$(sha256sum "$project/tests/busybox.config" | cut -c1-12)
	# The build's directory is named after the configuration it was made with.
	if [[ ! -x $current/$2 || $(readlink "$current") != *+config-$stamp ]]; then
		echo "$1: no BusyBox built from tests/busybox.config as it stands; run scripts/setup-busybox" >&2
		exit 2
	fi
	echo "$current/$2"
}
