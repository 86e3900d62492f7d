"""The program's rules as the end-to-end tests need them: its fixed texts,
the fortune-file picks, and the environment block editor's layout.  Shared
by the DOSBox, the DOSBox-X and the real-DOS cases."""

BANNER = b"Vatri - Version 2.60 - June 1990"
USAGE = (BANNER + b"\r\n"
         b"\r\n\tVatri [Filespec] [/p] [/o]\r\n"
         b"\r\nSwitches:\r\n"
         b"\t[/p] Write fortune in PROMPT"
         b"\r\n\t[/o] Display useful values\r\n")
BAR_PREFIX = b"$e[s$e[H$e[0;1;37;44m"
BAR_SUFFIX = b"$e[K$e[u$e[0m"
DEFAULT_PROMPT = b"$p$g"
PROMPT_RESERVE = 123
LONGEST_BAR_TEXT = 79     # one short of a screen row
LONGEST_TAIL = 255 - (len(BAR_PREFIX) + LONGEST_BAR_TEXT + len(BAR_SUFFIX))   # 142
WINDOW = 162
WINDOW_BYTES = 256
LONGEST = 80


# Sayings that hold what a prompt would read as codes or a console would
# act on: the bar must show each of them as written, on row 1 alone, and
# no run may make the PROMPT entry grow.
TIP = b"Colour tip: end a bar with $e[K$e[u$e[0m and your prompt is safe."
AWKWARD_SAYINGS = [
    TIP,
    b"A saying of eighty characters that ends in a prompt code, just to see:".ljust(78, b".") + b"$g",
    b"Two lines$_in one prompt",
    b"An escape $e[31min red",
    b"A price of $$5, or two dollars",
    b"The 79th character is a dollar, the 80th a letter, the bar ends here".ljust(78, b".") + b"$y",
    b"The 80th character is a dollar and the bar leaves it out at the end".ljust(79, b".") + b"$",
    b"An ESC \x1b[2J clears nothing here",
    b"A tab in column 75 is one cell wide, as is every other character".ljust(74, b".") + b"\tend",
    b"Caf\x82, na\xefve, \xb0\xb1\xb2\xdb: bytes above 7Fh are shown as they are",
]


def sayings_file(sayings):
    """A fortune file whose every pickable line is one of sayings: the first
    line is never picked."""
    return b"Only the lines after this one can be picked.\r\n" + b"".join(
        saying + b"\r\n" for saying in sayings * 3)


class CaseFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailed(message)


def show(data, limit=400):
    text = repr(bytes(data[:limit]))
    return text + ("..." if len(data) > limit else "")


def pick_line(data, offset):
    """The line a pick at offset yields: bytes, b"" for none, or None when
    the pick meets a line longer than 80 characters."""
    window = bytearray()
    for byte in data[offset:offset + WINDOW_BYTES]:
        if len(window) == WINDOW or byte == 0x1A:
            break
        if byte != 0x0D:
            window.append(byte)
    nul = window.find(0)
    if nul >= 0:
        del window[nul:]
    first = window.find(b"\n")
    if first < 0:
        return b""
    second = window.find(b"\n", first + 1)
    if second < 0:
        return b""
    line = bytes(window[first + 1:second])
    return None if len(line) > LONGEST else line


def choosable_lines(data):
    return {pick_line(data, offset) for offset in range(len(data))} - {b"", None}


def shown(saying):
    """What the bar shows of a saying: its first 79 characters, a control
    byte as a blank."""
    return bytes(b if b >= 0x20 else 0x20 for b in saying[:LONGEST_BAR_TEXT])


def bar_text(saying):
    """The saying as the bar's entry holds it: what it shows, "$" doubled."""
    return shown(saying).replace(b"$", b"$$")


def entries_of(block):
    """The entries of an environment block and the terminator's position."""
    entries, at = [], 0
    while block[at] != 0:
        end = block.index(0, at)
        entries.append(bytes(block[at:end]))
        at = end + 1
    return entries, at


class Block:
    """The environment block editor's rules over a dumped block."""

    def __init__(self, dump):
        self.bytes = bytearray(dump)
        self.size = len(dump)

    def strip(self):
        """Moves the entry named PROMPT (it starts with "PROMPT=") behind the
        others, which keep their order, and counts the free bytes without
        it; no other entry is changed."""
        block, free, p = self.bytes, self.size, 0
        entry = None
        while block[p] != 0:
            end = block.index(0, p)
            if entry is None and block.startswith(b"PROMPT=", p):
                entry = (p, end + 1)
            else:
                free -= end - p + 1
            p = end + 1
        self.found = entry is not None
        self.saved = b""
        if self.found:
            start, next_entry = entry
            self.saved = bytes(block[start + 7:next_entry - 1])
            free -= len(self.carried()) + 8
            old = block[start:next_entry]
            block[start:p - len(old)] = block[next_entry:p]
            block[p - len(old):p] = old
            p -= len(old)
        self.free = free - 1
        self.cursor = p

    def carried(self):
        """The user's prompt in the old value: after the first bar end."""
        k = self.saved.find(BAR_SUFFIX)
        return self.saved[k + len(BAR_SUFFIX):] if k >= 0 else self.saved

    def tail(self):
        if BAR_SUFFIX in self.saved:
            return self.carried()
        return self.saved or DEFAULT_PROMPT

    def write(self, text):
        self.bytes[self.cursor:self.cursor + len(text)] = text
        self.cursor += len(text)

    def new_entry(self, fortune):
        return b"PROMPT=" + BAR_PREFIX + bar_text(fortune) + BAR_SUFFIX + self.tail() + b"\0\0"

    def append(self, fortune):
        self.write(self.new_entry(fortune))

    def advised(self, fortune):
        """The size the no-room advice names, after strip: the smallest at
        which the same run takes the entry (more than PROMPT_RESERVE free,
        and room for the entry)."""
        return max(self.size - self.free + PROMPT_RESERVE + 1,
                   self.cursor + len(self.new_entry(fortune)))

    def restore(self):
        """The old entry stays where strip moved it; with none, an empty one
        is added when it fits."""
        if not self.found and self.cursor + 9 <= self.size:
            self.write(b"PROMPT=\0\0")


def installed(before, fortune):
    block = Block(before)
    block.strip()
    check(len(block.carried()) <= LONGEST_TAIL,
          f"the test set-up's prompt {show(block.carried())} is over {LONGEST_TAIL} characters")
    check(block.free > PROMPT_RESERVE,
          f"the test set-up left only {block.free} bytes free; the new entry needs more")
    block.append(fortune)
    return bytes(block.bytes)


def takes_the_bar(dump, fortune):
    """Whether /p puts the bar with fortune into this block, rather than
    taking the no-room path."""
    block = Block(dump)
    block.strip()
    return (block.free > PROMPT_RESERVE
            and block.cursor + len(block.new_entry(fortune)) <= block.size)


def check_install(data, before, after, fortune, tail, shell=None):
    """The block after /p is the one before with the new entry, whose bar
    shows the start of a line that a pick can choose from data.  shell
    gives what the shell makes of a block by the time it is dumped."""
    check(fortune in {shown(line) for line in choosable_lines(data)},
          f"the bar holds {show(fortune)}, not the start of a choosable line")
    expected = installed(before, fortune)
    if shell:
        expected = shell(expected)
    check(after == expected,
          "the root environment is not as the editor lays it out:\n"
          f"  expected {show(expected, 600)}\n  got      {show(after, 600)}")
    check(bar_entry(after)[1] == tail, f"the bar carries {show(bar_entry(after)[1])}, not {tail}")


def bar_entry(block):
    """What the bar of the PROMPT entry that ends the block shows, and the
    user's prompt after it."""
    entries, _ = entries_of(block)
    check(entries and entries[-1].startswith(b"PROMPT=" + BAR_PREFIX),
          f"the last entry is not the new PROMPT entry: {show(entries[-1:] and entries[-1])}")
    value = entries[-1][7 + len(BAR_PREFIX):]
    check(BAR_SUFFIX in value, f"the PROMPT entry has no bar end: {show(entries[-1])}")
    text, tail = value.split(BAR_SUFFIX, 1)
    return text.replace(b"$$", b"$"), tail


def without_room(dump, sayings):
    """What /p does to a block without room for the new entry, with any
    saying a pick can choose from the file of sayings: the output (banner
    and advice) and the block with the old entry put back."""
    block = Block(dump)
    block.strip()
    check(block.free <= PROMPT_RESERVE,
          f"the filled environment still has {block.free} bytes free; fill it further")
    advised = {block.advised(line) for line in choosable_lines(sayings)}
    check(len(advised) == 1, f"the advice depends on the saying here: {sorted(advised)}")
    block.restore()
    advice = (b"\r\n" + BANNER +
              b"\r\nOut of environment space!\r\n"
              b"\r\nThe current environment space is %d bytes\r\n"
              b"\r\nyou should specify in your CONFIG.SYS file a SHELL\r\n"
              b"with at list %d bytes (/E:xxx parameter).\r\n"
              % (len(dump), advised.pop()))
    return advice, bytes(block.bytes)
