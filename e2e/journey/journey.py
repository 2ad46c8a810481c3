"""One user's whole journey through the installed package, on a virtual display:

start from the menu entry, create a folder and notes, write Markdown with code in three
languages, switch view modes and themes, save, export both formats through the save dialog,
change the language, close, start again and find everything as it was left.

Usage: journey.py <installed .desktop file> <artefact folder>
Results are checked where they land: app.db, the exported files and the web view's local storage.
"""

import json
import os
import shlex
import shutil
import sqlite3
import subprocess
import sys
import tempfile
from contextlib import closing
from pathlib import Path

import ui

DESKTOP_FILE, ARTEFACTS = Path(sys.argv[1]), Path(sys.argv[2])
SOURCE = Path(__file__).resolve().parents[2]
CATALOGUES = {code: json.loads((SOURCE / f'public/locales/{code}/translation.json').read_text(encoding='utf-8'))
              for code in ('en', 'de')}
language = 'en'


def t(key):
    """The interface text of `key` in the language the journey has chosen."""
    text = CATALOGUES[language]
    for part in key.split('.'):
        text = text[part]
    return text


FOLDER = 'Snippets'
NOTES = ['Three languages', 'Scratch']
# Typed line by line; every code line is short and flat, so an editor's auto-indent has nothing to add.
NOTE_LINES = [
    '# Three languages',
    '',
    'Some *notes* with code.',
    '',
    '```python',
    'print("hello")',
    '```',
    '',
    '```rust',
    'fn main() { println!("hi"); }',
    '```',
    '',
    '```javascript',
    'const doubled = [1, 2].map((n) => n * 2);',
    '```',
]
NOTE_TEXT = '\n'.join(NOTE_LINES)
SCRATCH_TEXT = 'Saved with the button.'

home = Path(tempfile.mkdtemp(prefix='nimbo-journey-'))
env = {**os.environ, 'LANGUAGE': 'en', 'HOME': str(home), 'XDG_CONFIG_HOME': str(home / 'config'),
       'XDG_DATA_HOME': str(home / 'data'), 'XDG_CACHE_HOME': str(home / 'cache')}
database = home / 'config/com.app.nimbo/app.db'
exports = home / 'exports'
exports.mkdir()
step_number = 0


def step(title):
    global step_number
    step_number += 1
    print(f'journey {step_number:02}: {title}', flush=True)


def shot(name):
    ui.screenshot(ARTEFACTS / f'{step_number:02}-{name}.png')


def query(sql, *values):
    with closing(sqlite3.connect(f'file:{database}?mode=ro', uri=True)) as connection:
        return connection.execute(sql, values).fetchall()


def local_storage():
    files = list((home / 'data/com.app.nimbo/localstorage').glob('*.localstorage'))
    assert len(files) == 1, files
    with closing(sqlite3.connect(f'file:{files[0]}?mode=ro', uri=True)) as connection:
        return {key: value.decode('utf-16-le') for key, value in connection.execute('SELECT key, value FROM ItemTable')}


def exec_line():
    """The command of the menu entry, without its field codes (%U and the like)."""
    for line in DESKTOP_FILE.read_text().splitlines():
        if line.startswith('Exec='):
            return [word for word in shlex.split(line[len('Exec='):]) if not word.startswith('%')]
    raise AssertionError(f'{DESKTOP_FILE} has no Exec line')


def start():
    log = open(ARTEFACTS / 'app.log', 'a')
    app = subprocess.Popen(exec_line(), env=env, stdout=log, stderr=subprocess.STDOUT)
    ui.window()
    return app


def close(app):
    ui.close_window(ui.window())
    assert app.wait(timeout=ui.TIMEOUT) == 0, f'the app ended with status {app.returncode}'


def open_folder(name):
    """Opens the folder's note list, unless it is open already."""
    row = ui.find_text(name)
    if not ui.find_all(t('panel.noteOptions')):
        ui.click(row)


def open_note(index, content):
    """Opens the index-th note of the open folder by clicking its row, left of its options button,
    and waits for the editor to show its text."""
    options = ui.wait_for(f'note row {index}', lambda: (ui.find_all(t('panel.noteOptions')) + [None] * 9)[index])
    x, y = ui.centre(options)
    ui.xdotool('mousemove', '--sync', x - 120, y)
    ui.xdotool('click', 1)
    # An empty note shows the placeholder, which the editor may report as its text.
    expected = {content} if content else {'', t('editor.markdownPlaceholder')}
    shown = []
    try:
        ui.wait_for(f'note {index} in the editor', lambda: shown.append(ui.text_of(editor()).rstrip('\n')) or shown[-1] in expected)
    except AssertionError as error:
        raise AssertionError(f'{error}; the editor shows {shown[-1]!r}') from None


def editor():
    return ui.wait_for('the Markdown editor', lambda: next(
        (node for node in ui.find_all(t('editor.markdown')) if ui.is_editable(node)), None))


def type_lines(lines):
    for i, line in enumerate(lines):
        if i:
            ui.key('Return')
        if line:
            ui.type_text(line)


def note_content(title):
    rows = query('SELECT content FROM note WHERE title = ?', title)
    return rows[0][0] if rows else None


def export(format_label, path):
    ui.click_named('Export', 'push button')
    before = ui.windows()
    ui.click(ui.find_starting(format_label))
    dialog = ui.new_window(before)
    ui.xdotool('windowfocus', '--sync', dialog)
    ui.key('ctrl+a')
    ui.type_text(str(path))
    shot(f'save-dialog-{path.suffix[1:]}')
    # A completion popup may take the first Return while a path is typed.
    for _ in range(3):
        ui.xdotool('windowfocus', '--sync', dialog)
        ui.key('Return')
        try:
            ui.wait_for('the save dialog to close', lambda: dialog not in ui.windows(), timeout=5)
            break
        except AssertionError:
            pass
    ui.wait_for(f'{path.name} to be written', lambda: path.exists() and path.read_text() == NOTE_TEXT)
    ui.wait_for('the export dialog to close', lambda: not ui.find_all(t('editor.exportNote'), 'dialog'))
    shot(f'exported-{path.suffix[1:]}')


def journey():
    global language
    step('install: the shipped package holds what a desktop needs')
    listing = subprocess.run(['dpkg', '-L', 'nimbo'], capture_output=True, text=True, check=True).stdout.split()
    for expected in ['/usr/bin/nimbo', '/usr/share/applications/com.app.nimbo.desktop',
                     '/usr/share/metainfo/com.app.nimbo.metainfo.xml',
                     '/usr/share/icons/hicolor/32x32/apps/com.app.nimbo.png',
                     '/usr/share/icons/hicolor/128x128/apps/com.app.nimbo.png',
                     '/usr/share/icons/hicolor/256x256/apps/com.app.nimbo.png']:
        assert expected in listing, f'{expected} is not in the package'
    assert not any('automation' in path for path in listing), 'the automation build was packaged'
    assert 'not stripped' not in subprocess.run(['file', '/usr/bin/nimbo'], capture_output=True, text=True).stdout

    step('start from the menu entry')
    app = start()
    ui.find('Add Folder', 'push button')
    shot('started')

    step('create a folder and two notes')
    ui.click_named('Add Folder', 'push button')
    ui.find('Folder name', 'entry')
    ui.type_text(FOLDER)
    ui.key('Return')
    ui.find('Folder options', 'combo box')
    for title in NOTES:
        ui.click_named('Folder options', 'combo box')
        ui.click_named('Create Note', 'menu item')
        ui.find('Note title', 'entry')
        ui.type_text(title)
        ui.key('Return')
        ui.wait_for(f'note "{title}" stored', lambda: note_content(title) is not None)
    assert query('SELECT name FROM folders') == [(FOLDER,)]
    assert [title for (title,) in query('SELECT title FROM note ORDER BY id')] == NOTES
    shot('folder-and-notes')

    step('write Markdown with code in three languages and save with Ctrl+S')
    open_note(0, '')
    ui.click(editor())
    type_lines(NOTE_LINES)
    ui.key('ctrl+s')
    ui.wait_for('the note saved', lambda: note_content(NOTES[0]) == NOTE_TEXT)
    shot('written-and-saved')

    step('switch view modes')
    ui.click_named('Split', 'toggle button')
    ui.wait_for('three code blocks in the preview beside the editor',
                lambda: len(ui.find_all('Copy code')) == 3 and editor())
    shot('split')
    ui.click_named('Preview', 'toggle button')
    ui.wait_for('the preview alone', lambda: len(ui.find_all('Copy code')) == 3 and not ui.find_all('MARKDOWN'))
    ui.find('Three languages', 'heading')
    shot('preview')
    ui.click_named('Edit', 'toggle button')
    editor()

    step('switch the highlighting theme and the appearance')
    ui.click_named('Select theme', 'push button')
    ui.click_named('Darcula', 'toggle button')
    ui.click_named('Split', 'toggle button')
    shot('darcula')
    ui.click_named('Settings', 'link')
    dark_mode = ui.find('Dark Mode', 'check box')
    assert not ui.is_checked(dark_mode)
    ui.click(dark_mode)
    ui.wait_for('dark mode on', lambda: ui.is_checked(ui.find('Dark Mode', 'check box')))
    shot('dark')

    step('save a second note with the Save button')
    ui.click_named('Home', 'link')
    open_folder(FOLDER)
    open_note(1, '')
    ui.click(editor())
    ui.type_text(SCRATCH_TEXT)
    ui.click_named('Save', 'push button')
    ui.wait_for('the second note saved', lambda: note_content(NOTES[1]) == SCRATCH_TEXT)
    assert note_content(NOTES[0]) == NOTE_TEXT
    shot('saved-with-button')

    step('export both formats through the save dialog')
    open_note(0, NOTE_TEXT)
    export('Markdown', exports / 'three-languages.md')
    export('Plain Text', exports / 'three-languages.txt')

    step('change the language')
    ui.click_named('Settings', 'link')
    ui.click_named('Languages', 'page tab')
    ui.click_named('Switch to Deutsch')
    language = 'de'
    ui.find(t('navbar.home'), 'link')
    shot('german')

    step('close and start again')
    close(app)
    stored = local_storage()
    assert stored.get('i18nextLng') == 'de', stored
    assert stored.get('theme') == 'dark', stored
    assert stored.get('syntaxTheme') == 'darcula', stored
    app = start()

    step('everything is as it was left')
    ui.find(t('panel.addFolder'), 'push button')
    open_folder(FOLDER)
    open_note(0, NOTE_TEXT)
    ui.click_named(t('editor.preview'), 'toggle button')
    ui.wait_for('the saved note drawn', lambda: len(ui.find_all(t('editor.copyCode'))) == 3)
    ui.find('Three languages', 'heading')
    assert note_content(NOTES[0]) == NOTE_TEXT and note_content(NOTES[1]) == SCRATCH_TEXT
    shot('restarted')
    ui.click_named(t('navbar.settings'), 'link')
    ui.wait_for('dark mode still on', lambda: ui.is_checked(ui.find(t('settings.appearance.darkMode'), 'check box')))
    shot('restarted-settings')
    close(app)
    print('journey: done', flush=True)


try:
    journey()
except BaseException:
    shot('failed')
    print(f'journey: the profile and the exports are kept in {home}', flush=True)
    raise
# Kept after a failure, to look into; gone after a pass.
shutil.rmtree(home)
