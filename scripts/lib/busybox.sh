# shellcheck shell=bash
# Shared by scripts/setup-busybox and the tests that run the minimal BusyBox:
# the configuration, and where the build of it as it stands lives. Source it
# after cli.sh.

# shellcheck source=cmake/target.env
source "$(dirname "${BASH_SOURCE[0]}")/../../cmake/target.env"

busybox_configs=(scripts/data/busybox.config scripts/data/busybox-harness.config)

# busybox_config_hash: what names a build after the configuration it was
# made with.
busybox_config_hash() {
	(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && cat "${busybox_configs[@]}") | sha256sum | cut -c1-12
}

# current_busybox FILE: the path of FILE (busybox or busybox-arm) of the
# build that matches the configuration; stops with the command that makes
# it when there is none.
current_busybox() {
	local current
	current=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/$BUSYBOX_CACHE/current
	if [[ ! -x $current/$1 || $(readlink "$current") != *+config-$(busybox_config_hash) ]]; then
		die "no BusyBox built from ${busybox_configs[*]} as they stand; run scripts/setup-busybox"
	fi
	echo "$current/$1"
}
