# The pickle records_save.py writes, loaded and used once.
import os, pickle
with open(os.environ.get('KWO_RECORDS_PICKLE', 'records.pkl'), 'rb') as f:
    l = pickle.load(f)
x = l[99999]['a']
