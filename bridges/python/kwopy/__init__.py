"""The Python side of the bridge to KWO: a language object seen from Python
is a KWO carrying the object's heap id (hvid); handing it back to the
language gives that object again."""


class KWO:
    """A language object, named by its heap id."""

    __slots__ = ("hvid",)

    def __init__(self, hvid):
        self.hvid = int(hvid)

    def __repr__(self):
        return "KWO(hvid=%d)" % self.hvid

    def __eq__(self, other):
        return isinstance(other, KWO) and other.hvid == self.hvid

    def __hash__(self):
        return hash(("KWO", self.hvid))
