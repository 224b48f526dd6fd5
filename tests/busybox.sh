# shellcheck shell=bash
# Shared by scripts/setup-busybox and the tests that run the minimal BusyBox:
# where the build of tests/busybox.config as it stands lives. Source it.

# busybox_config_hash: what names a build after the configuration it was
# made with.
busybox_config_hash() {
	sha256sum "$(dirname "${BASH_SOURCE[0]}")/busybox.config" | cut -c1-12
}

# current_busybox NAME FILE: the path of FILE (busybox or busybox-arm) of the
# build that matches tests/busybox.config; stops with the command that makes
# it when there is none.
current_busybox() {
	local current
	# shellcheck source=cmake/target.env
	source "$(dirname "${BASH_SOURCE[0]}")/../cmake/target.env"
	current=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/$BUSYBOX_CACHE/current
	if [[ ! -x $current/$2 || $(readlink "$current") != *+config-$(busybox_config_hash) ]]; then
		echo "$1: no BusyBox built from tests/busybox.config as it stands; run scripts/setup-busybox" >&2
		exit 2
	fi
	echo "$current/$2"
}
