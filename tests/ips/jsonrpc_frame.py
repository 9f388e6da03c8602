"""Framing of kwo_machine's messages, for the tests that read them: each is
an object, ended by the `}` outside a string that closes its outermost
brace."""


def message_end(buf):
    """The length of the first message in the bytes buf, None while it is
    incomplete."""
    depth, in_str, esc = 0, False, False
    for i, c in enumerate(buf):
        if esc:
            esc = False
        elif c == 0x5C:  # backslash
            esc = True
        elif c == 0x22:  # double quote
            in_str = not in_str
        elif not in_str and c == 0x7B:
            depth += 1
        elif not in_str and c == 0x7D:
            depth -= 1
            if depth == 0:
                return i + 1
    return None
