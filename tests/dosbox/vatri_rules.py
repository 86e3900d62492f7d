"""The program's rules as the end-to-end tests need them: its fixed texts,
the fortune-file picks, and the environment block editor's layout.  Shared
by the DOSBox and the DOSBox-X cases."""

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
LONGEST_TAIL = 255 - (len(BAR_PREFIX) + LONGEST_BAR_TEXT + len(BAR_SUFFIX))
WINDOW = 162
WINDOW_BYTES = 256
LONGEST = 80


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
        """Takes out the entry named PROMPT (it starts with "PROMPT="); no
        other entry is changed."""
        block, free, p = self.bytes, self.size, 0
        found = False
        while block[p] != 0:
            end = block.index(0, p)
            found = block.startswith(b"PROMPT=", p)
            if found:
                break
            free -= end - p + 1
            p = end + 1
        self.saved = b""
        if found:
            self.saved = bytes(block[p + 7:end])
            k = self.saved.find(BAR_SUFFIX)
            if k >= 0:
                free += k + len(BAR_SUFFIX)
            free -= len(self.saved) + 8
            q = end + 1
            while not (block[q] == 0 and block[q - 1] == 0):
                block[p] = block[q]
                p, q, free = p + 1, q + 1, free - 1
            block[p] = 0
        self.free = free - 1
        self.cursor = p

    def tail(self):
        k = self.saved.find(BAR_SUFFIX)
        if k >= 0:
            return self.saved[k + len(BAR_SUFFIX):]
        return self.saved or DEFAULT_PROMPT

    def write(self, text):
        self.bytes[self.cursor:self.cursor + len(text)] = text
        self.cursor += len(text)

    def new_entry(self, fortune):
        return (b"PROMPT=" + BAR_PREFIX + fortune[:LONGEST_BAR_TEXT] + BAR_SUFFIX
                + self.tail() + b"\0\0")

    def append(self, fortune):
        self.write(self.new_entry(fortune))

    def advised(self, fortune):
        """The size the no-room advice names, after strip: the smallest at
        which the same run takes the entry (more than PROMPT_RESERVE free,
        and room for the entry)."""
        return max(self.size - self.free + PROMPT_RESERVE + 1,
                   self.cursor + len(self.new_entry(fortune)))

    def restore(self):
        self.write(b"PROMPT=" + self.saved + b"\0\0")


def installed(before, fortune):
    block = Block(before)
    block.strip()
    check(len(block.tail()) <= LONGEST_TAIL,
          f"the test set-up's prompt {show(block.tail())} is over {LONGEST_TAIL} characters")
    check(block.free > PROMPT_RESERVE,
          f"the test set-up left only {block.free} bytes free; the new entry needs more")
    block.append(fortune)
    return bytes(block.bytes)


def bar_entry(block):
    """The fortune and the tail of the PROMPT entry that ends the block."""
    entries, _ = entries_of(block)
    check(entries and entries[-1].startswith(b"PROMPT=" + BAR_PREFIX),
          f"the last entry is not the new PROMPT entry: {show(entries[-1:] and entries[-1])}")
    value = entries[-1][7 + len(BAR_PREFIX):]
    check(BAR_SUFFIX in value, f"the PROMPT entry has no bar end: {show(entries[-1])}")
    return value.split(BAR_SUFFIX, 1)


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
