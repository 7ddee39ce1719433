#!/usr/bin/env bash
# Runs a command next to a throw-away PostgreSQL server: a new cluster in a temporary
# folder, run as the postgres user (when started as root), listening only on a socket in
# that folder, with PGHOST, PGPORT, PGUSER and PGDATABASE set for the command. The server is
# stopped and the folder removed when the command ends, whatever its status, which is this
# script's status.
#   tests/sql/with-postgres.sh ctest --test-dir build -R sql-postgres --output-on-failure
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ]; then
    echo "with-postgres: the PostgreSQL server is not installed (Debian package postgresql)" >&2
    exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/relquery-postgres.XXXXXX")
asowner() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
cleanup() {
    asowner "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
[ "$(id -u)" -ne 0 ] || chown postgres "$dir"

# A default collation that follows a language (ICU's en-US sorts "a" before "B"), so the
# checks show that the scripts compare bytes whatever the database's default is.
asowner "$bindir/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 \
    --locale-provider=icu --icu-locale=en-US >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
# Nothing in it outlives the command, so it writes nothing through to the disk before going on:
# the checks create and drop thousands of tables, each a commit.
asowner "$bindir/pg_ctl" -D "$dir/data" -w -l "$dir/server.log" \
    -o "-c listen_addresses='' -k $dir -p 5432 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }

status=0
PGHOST=$dir PGPORT=5432 PGUSER=postgres PGDATABASE=postgres "$@" || status=$?
exit $status
