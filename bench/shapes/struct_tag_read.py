# struct_tag_read: s = s + st.x, an attribute of a plain object, 3x10^6 rounds.
class St:
    pass

def main():
    st = St()
    st.x = 1.5
    st.y = 2
    s = 0.0
    for i in range(3000000):
        s = s + st.x
    print(s)

main()
