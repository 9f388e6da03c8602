# lib_wrap: greedy text wrapping with find and slices, widths 20 to 79 of a
# 4000-word text.
def lines(text, width):
    n = 0
    pos = 0
    ln = len(text)
    line = ''
    while pos < ln:
        q = text.find(' ', pos)
        if q < 0:
            q = ln
        word = text[pos:q]
        if line == '':
            line = word
        elif len(line) + 1 + len(word) <= width:
            line = line + ' ' + word
        else:
            n = n + 1
            line = word
        pos = q + 1
    if line != '':
        n = n + 1
    return n, line

def main():
    vocab = ['the', 'quick', 'brown', 'fox', 'jumps', 'over', 'a', 'lazy',
             'dog', 'while', 'seventeen', 'aardvarks', 'watch']
    text = ' '.join(vocab[(i * 7) % 13] for i in range(4000))
    total = 0
    for width in range(20, 80):
        n, last = lines(text, width)
        total = total + n
    print(total, last)

main()
