#!/bin/sh
# Headless Neovim (Debian's neovim, which `make deps` installs), with the
# snippet of editors/neovim, attaches orvls to a file of the workspace and asks for a hover and a definition;
# skipped (status 77) where nvim is missing.
#
# usage: nvim_test.sh BINDIR SRCDIR
set -e
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
if ! command -v nvim >/dev/null 2>&1; then
    echo "SKIPPED: nvim is needed to attach Neovim's LSP client to orvls"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$src/tests/langserver/workspace.sh" "$work/ws"
cd "$work"
HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache \
    ORVLS=$bin/orvls WORKSPACE=$work/ws SNIPPET=$src/editors/neovim/orvls.lua \
    timeout 120 nvim --headless -u NONE -i NONE -n -c "luafile $src/tests/langserver/nvim_session.lua" </dev/null
