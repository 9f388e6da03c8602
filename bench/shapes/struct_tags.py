# struct_tags: attributes read and stored: st.x += 1, st.v[k], r[k].x, r[k].y.
class St:
    pass

class R:
    pass

def main():
    st = St()
    st.x = 0
    st.v = [0.0] * 10
    r = []
    for k in range(10):
        e = R()
        e.x = 0
        e.y = 0.0
        r.append(e)
    for i in range(500000):
        k = i % 10
        st.x += 1
        st.v[k] = st.v[k] + 0.5
        r[k].x = r[k].x + k
        r[k].y = st.v[k] * 2.0
    print(st.x, r[9].x, st.v[3], r[9].y)

main()
