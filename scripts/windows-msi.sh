# Sourced by windows-brevane.sh: Brevane-<version>-win64.msi, the per-user installer, built
# with Debian's wixl from the installed tree (the zip's content) and resources/windows/Brevane.wxs,
# then checked under Wine in a fresh prefix: install, the Start-menu entry (the window on Xvfb,
# a search of demo data in its working folder, a screenshot), an upgrade, an uninstall.
# Expects wbuild, root, wine64, say, win_licenses, start_xvfb from the scripts that source it.

msi_dir=$wbuild/msi

# A wixl Id: letters, digits, "_" and "."; a long path becomes its hash.
msi_id() {
  local s=${1//[^A-Za-z0-9_.]/_}
  [ ${#s} -le 60 ] || s=$(printf '%s' "$1" | sha1sum | cut -c1-40)
  printf '%s' "$s"
}

# One folder of the program: a component with its files, a registry value as its key path
# (a per-user component has no file key path in a roaming profile) and the folder's removal
# on uninstall; then its subfolders. Appends the components' Ids to msi_refs.
msi_folder() {
  local stage=$1 rel=$2 indent=$3 id path name
  id=p_$(msi_id "${rel:-root}")
  msi_refs+=("$id")
  echo "$indent<Component Id=\"$id\" Guid=\"*\">"
  echo "$indent  <RegistryValue Root=\"HKCU\" Key=\"Software\\Brevane\\Installer\" Name=\"$id\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\" />"
  echo "$indent  <RemoveFolder Id=\"r_$id\" On=\"uninstall\" />"
  while IFS= read -r path; do
    name=${path##*/}
    # The program folder is no working folder here: the working table goes to Documents\Brevane.
    [ -z "$rel" ] && [ "$name" = TMP_TABLE.DB ] && continue
    echo "$indent  <File Id=\"f_$(msi_id "$rel/$name")\" Source=\"$path\" />"
  done < <(cd "$msi_dir" && find "$stage${rel:+/$rel}" -mindepth 1 -maxdepth 1 -type f | LC_ALL=C sort)
  echo "$indent</Component>"
  while IFS= read -r path; do
    name=${path##*/}
    echo "$indent<Directory Id=\"d_$(msi_id "$rel/$name")\" Name=\"$name\">"
    msi_folder "$stage" "${rel:+$rel/}$name" "$indent  "
    echo "$indent</Directory>"
  done < <(cd "$msi_dir" && find "$stage${rel:+/$rel}" -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort)
}

msi_fragment() {
  local stage=$1 ref
  msi_refs=()
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">'
  echo '  <Fragment>'
  echo '    <DirectoryRef Id="INSTALLDIR">'
  msi_folder "$stage" "" "      "
  echo '    </DirectoryRef>'
  echo '    <ComponentGroup Id="ProgramFiles">'
  for ref in "${msi_refs[@]}"; do
    echo "      <ComponentRef Id=\"$ref\" />"
  done
  echo '    </ComponentGroup>'
  echo '  </Fragment>'
  echo '</Wix>'
}

# Writes the MSI $2 of version $1 from the staged tree $msi_dir/stage.
msi_make() {
  local version=$1 out=$2 comp attrs
  # wixl takes sources by paths relative to the folder it runs in.
  msi_fragment stage >"$msi_dir/files.wxs"
  cp "$root/resources/windows/Brevane.wxs" "$root/resources/brevane.ico" "$msi_dir/"
  (cd "$msi_dir" && wixl -a x64 -D Version="$version" -D StageDir=stage -D IconFile=brevane.ico \
    -o "$out" Brevane.wxs files.wxs) || return 1
  # wixl writes neither component attribute: Permanent (16) keeps the user's files on
  # uninstall, NeverOverwrite (128) keeps an existing one on a later install.
  for comp in WorkingTable WorkingTemplate ExampleAliases; do
    attrs=$(msiinfo export "$out" Component | awk -F'\t' -v c="$comp" '$1 == c { print $4 }')
    [ -n "$attrs" ] || {
      echo "the MSI has no component $comp" >&2
      return 1
    }
    msibuild "$out" -q "UPDATE \`Component\` SET \`Attributes\` = $((attrs | 16 | 128)) WHERE \`Component\` = '$comp'" ||
      return 1
  done
  attrs=$(msiinfo export "$out" Component | awk -F'\t' '$1 == "WorkingTable" { print $4 }')
  [ $((attrs & 144)) -eq 144 ] || {
    echo "the working table's component is not marked permanent and never-overwrite" >&2
    return 1
  }
}

msi_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$wbuild/CMakeCache.txt"; }
msi_file() { echo "$msi_dir/Brevane-$(msi_version)-win64.msi"; }

msi_build() {
  command -v wixl >/dev/null && command -v msibuild >/dev/null || {
    echo "no wixl or msibuild (packages wixl, msitools)" >&2
    return 1
  }
  win_licenses || return 1
  rm -rf "$msi_dir/stage"
  mkdir -p "$msi_dir"
  cmake --install "$wbuild" --prefix "$msi_dir/stage" >"$msi_dir/install.log" 2>&1 || {
    tail -n 20 "$msi_dir/install.log" >&2
    return 1
  }
  local f
  for f in Brevane.exe brevane-make-table.exe brevane-demo-data.exe brevane-restore.exe \
    brevane-template-check.exe PLU_Listing.rtm TMP_TABLE.DB aliases.example.ini README.txt; do
    [ -s "$msi_dir/stage/$f" ] || {
      echo "the installed tree has no $f" >&2
      return 1
    }
  done
  msi_file=$(msi_file)
  msi_make "$(msi_version)" "$msi_file" || return 1
  # Per user: no ALLUSERS, and the summary's word count says no elevation is needed (8).
  msiinfo export "$msi_file" Property | grep -q '^ALLUSERS' && {
    echo "the MSI sets ALLUSERS" >&2
    return 1
  }
  [ $(($(msiinfo suminfo "$msi_file" | sed -n 's/^Source: \([0-9]*\).*/\1/p') & 8)) -eq 8 ] || {
    echo "the MSI asks for elevated rights" >&2
    return 1
  }
}

# ------------------------------------------------------------------ the check under Wine
msi_prefix=$msi_dir/wineprefix
msi_wine() {
  # winemenubuilder would turn the Start-menu entry into a menu entry of this machine's desktop.
  WINEPREFIX=$msi_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" \
    WINEQT_FORCE_STDERR_LOGGING=1 "$wine64" "$@"
}
msi_fail() {
  echo "MSI check: $*" >&2
  return 1
}
msi_sums() { (cd "$1" && sha1sum "${@:2}"); }

# The Start-menu entry starts the program under Xvfb; Search is pressed and the rows of the
# demo data must land in the working folder's table.
msi_start_menu() {
  local lnk=$1 table=$2 shot=$3 xvfb_pid='' display='' window='' rows=0 status=0
  start_xvfb "$msi_dir" 1280x800x24 || return 1
  # A wineserver started without a display keeps windows off X.
  WINEPREFIX=$msi_prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  (
    export DISPLAY=$display
    msi_wine start "$(winepath_w "$lnk")" >/dev/null 2>&1 || exit 1
    for _ in $(seq 100); do
      sleep 0.3
      window=$(xdotool search --name '^Brevane$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    done
    [ -n "$window" ] || msi_fail "the Start-menu entry brought up no window" || exit 1
    sleep 2
    # btnSearch: (435, 15) in GroupBox1 at (8, 8), 110 x 42.
    xdotool mousemove --window "$window" 498 44 click 1
    for _ in $(seq 60); do
      sleep 0.5
      rows=$(sqlite3 "file:$table?mode=ro" 'SELECT count(*) FROM TMP_TABLE' 2>/dev/null || echo 0)
      [ "$rows" -gt 0 ] && break
    done
    sleep 1
    xwd -id "$window" -silent -out "$msi_dir/window.xwd" && /usr/bin/convert "xwd:$msi_dir/window.xwd" "png:$shot"
    [ "$rows" -gt 0 ] || msi_fail "the search left no rows in $table (not started in its working folder?)" || exit 1
    # btnExit: (470, 415) in the form, 89 x 34; the program ends and lets go of its table.
    xdotool mousemove --window "$window" 514 432 click 1
    for _ in $(seq 50); do
      sleep 0.2
      [ -e "$table.lock" ] || break
    done
    [ ! -e "$table.lock" ] || msi_fail "Exit left the working table's lock" || exit 1
    echo "$rows"
  ) >"$msi_dir/rows" || status=1
  WINEPREFIX=$msi_prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  return $status
}

winepath_w() { msi_wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# The installed programs list: HKCU on Windows for a per-user product, HKLM under Wine.
msi_registry() {
  {
    msi_wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s
    msi_wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s
  } 2>/dev/null | tr -d '\r' || true
}

msi_check() {
  local version next msi_file
  msi_file=$(msi_file)
  version=$(msi_version)
  next=${version%.*}.$((${version##*.} + 1))
  msi_make "$next" "$msi_dir/upgrade.msi" || msi_fail "the upgrade's MSI was not made" || return 1

  WINEPREFIX=$msi_prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$msi_prefix"
  msi_wine wineboot -i >/dev/null 2>&1 || msi_fail "wineboot" || return 1
  WINEPREFIX=$msi_prefix /usr/lib/wine/wineserver -w
  local users home link
  users=$msi_prefix/drive_c/users
  # Wine names the profile after the Unix account.
  home=$users/$(id -un)
  [ -d "$home" ] || msi_fail "Wine made no profile $home" || return 1
  # Wine links Documents, Desktop and the like to this machine's home folder: the user's
  # folders are the prefix's own here, so that nothing outside it is written or kept.
  for link in "$home"/*; do
    [ -L "$link" ] && rm "$link" && mkdir "$link"
  done
  # Wine's own fonts where Windows keeps its fonts (the form's face among them).
  cp -n /usr/share/wine/fonts/* "$msi_prefix/drive_c/windows/Fonts/" 2>/dev/null || true
  local programs=$home/AppData/Local/Programs/Brevane work=$home/Documents/Brevane
  local config=$home/AppData/Roaming/Brevane purges=$home/AppData/Local/Brevane/purges
  local lnk="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Brevane.lnk"
  local f

  # Install.
  (cd "$msi_dir" && msi_wine msiexec /i "$(basename "$msi_file")" /qn) || msi_fail "msiexec /i exited with $?" || return 1
  for f in Brevane.exe brevane-make-table.exe brevane-demo-data.exe brevane-restore.exe brevane-template-check.exe \
    PLU_Listing.rtm brevane-guide.html qt.conf platforms/qwindows.dll sqldrivers/qsqlite.dll licenses/README.txt; do
    [ -s "$programs/$f" ] || msi_fail "not installed: $programs/$f" || return 1
  done
  [ ! -e "$programs/TMP_TABLE.DB" ] || msi_fail "a working table in the program folder" || return 1
  [ -f "$lnk" ] || msi_fail "no Start-menu entry $lnk" || return 1
  cmp -s "$work/PLU_Listing.rtm" "$root/resources/PLU_Listing.rtm" || msi_fail "no template in $work" || return 1
  [ "$(sqlite3 "file:$work/TMP_TABLE.DB?mode=ro" 'SELECT count(*) FROM TMP_TABLE')" = 0 ] ||
    msi_fail "no empty working table in $work" || return 1
  cmp -s "$config/aliases.ini" "$msi_dir/stage/aliases.example.ini" || msi_fail "no example alias file in $config" || return 1
  msi_registry >"$msi_dir/registry-installed.txt"
  grep -q 'DisplayName.*Brevane' "$msi_dir/registry-installed.txt" || msi_fail "not in the installed programs" || return 1
  grep -q "DisplayVersion.*$version" "$msi_dir/registry-installed.txt" || msi_fail "the programs list has no version $version" || return 1
  say "MSI: installed into ${programs#"$msi_prefix/"}, working folder ${work#"$msi_prefix/"}, listed as Brevane $version"

  # The Start-menu entry, on demo data the user's alias file points at.
  msi_wine "$programs/brevane-demo-data.exe" --dir "$(winepath_w "$config")" --force >/dev/null 2>&1 ||
    msi_fail "brevane-demo-data" || return 1
  msi_start_menu "$lnk" "$work/TMP_TABLE.DB" "$msi_dir/brevane-start-menu.png" || return 1
  say "MSI: the Start-menu entry started Brevane in its working folder; a search put $(cat "$msi_dir/rows") rows there; screenshot $msi_dir/brevane-start-menu.png"

  # The user's files: the working folder's (the search filled the table; the template is
  # changed), the alias file (the demo's), a purge archive.
  printf '\r\n' >>"$work/PLU_Listing.rtm"
  mkdir -p "$purges"
  cp "$work/TMP_TABLE.DB" "$purges/purge-20170105-120000-000.sqlite"
  msi_sums "$home" Documents/Brevane/TMP_TABLE.DB Documents/Brevane/PLU_Listing.rtm AppData/Roaming/Brevane/aliases.ini \
    AppData/Local/Brevane/purges/purge-20170105-120000-000.sqlite >"$msi_dir/user-files.sha1"

  # Upgrade.
  (cd "$msi_dir" && msi_wine msiexec /i upgrade.msi /qn) || msi_fail "the upgrade's msiexec /i exited with $?" || return 1
  (cd "$home" && sha1sum --quiet -c "$msi_dir/user-files.sha1") || msi_fail "the upgrade changed the user's files" || return 1
  [ -s "$programs/Brevane.exe" ] && [ -f "$lnk" ] || msi_fail "the upgrade left no program or no Start-menu entry" || return 1
  msi_registry >"$msi_dir/registry-upgraded.txt"
  [ "$(grep -c 'DisplayName.*Brevane' "$msi_dir/registry-upgraded.txt")" = 1 ] &&
    grep -q "DisplayVersion.*$next" "$msi_dir/registry-upgraded.txt" ||
    msi_fail "after the upgrade the programs list does not hold Brevane $next alone" || return 1
  say "MSI: upgraded to $next; the working folder, the alias file and the purge archive kept"

  # Uninstall.
  (cd "$msi_dir" && msi_wine msiexec /x upgrade.msi /qn) || msi_fail "msiexec /x exited with $?" || return 1
  [ ! -e "$programs" ] || msi_fail "the uninstall left $programs: $(cd "$programs" && find . | head)" || return 1
  [ ! -e "$lnk" ] || msi_fail "the uninstall left the Start-menu entry" || return 1
  msi_registry >"$msi_dir/registry-removed.txt"
  ! grep -q 'DisplayName.*Brevane' "$msi_dir/registry-removed.txt" || msi_fail "still in the installed programs" || return 1
  (cd "$home" && sha1sum --quiet -c "$msi_dir/user-files.sha1") || msi_fail "the uninstall took the user's files" || return 1
  say "MSI: uninstalled; the working folder, the alias file and the purge archive left"
  WINEPREFIX=$msi_prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
}

win_msi() {
  msi_build || return 1
  msi_check || return 1
  cp "$msi_file" "$root/"
  say "msi: $root/$(basename "$msi_file") ($(du -k "$msi_file" | cut -f1) KB)"
}
