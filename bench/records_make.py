# The list of records_save.py made alone.
l = [{'a': i, 'b': 'x', 'c': 1.5} for i in range(100000)]
