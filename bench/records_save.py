# The list of records_save.pro as dicts, pickled to a new file (named by
# KWO_RECORDS_PICKLE, else records.pkl here).
import os, pickle
name = os.environ.get('KWO_RECORDS_PICKLE', 'records.pkl')
l = [{'a': i, 'b': 'x', 'c': 1.5} for i in range(100000)]
if os.path.exists(name):
    os.remove(name)
with open(name, 'wb') as f:
    pickle.dump(l, f)
