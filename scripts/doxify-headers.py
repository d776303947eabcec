import re, sys
for path in sys.argv[1:]:
    s = open(path).read()
    lines = s.split('\n')
    out = []
    first_done = False
    in_block = False
    for i, line in enumerate(lines):
        st = line.lstrip()
        ind = line[:len(line) - len(st)]
        if in_block:
            if '*/' in st: in_block = False
            out.append(line); continue
        if not first_done:
            if st.startswith('/*') and not st.startswith('/**'):
                line = ind + '/** \\file\n' + ind + ' * ' + st[2:].lstrip() if st[2:].strip() else ind + '/** \\file'
                first_done = True
                if '*/' not in st: in_block = True
                out.append(line); continue
            if st.startswith('//') and not st.startswith('///'):
                out.append(ind + '/// \\file'); out.append(ind + '/// ' + st[2:].lstrip()); first_done = 'slashes'; continue
            if st.startswith('#'):
                first_done = True
            out.append(line); continue
        if first_done == 'slashes':
            if st.startswith('//'):
                out.append(ind + '/// ' + st[2:].lstrip()); continue
            first_done = True
        if st.startswith('// ----') or st.startswith('/* ----'):
            out.append(line); continue
        if st.startswith('//') and not st.startswith('///'):
            out.append(ind + '/// ' + st[2:].lstrip()); continue
        if st.startswith('/*') and not st.startswith('/**'):
            out.append(ind + '/**' + st[2:])
            if '*/' not in st: in_block = True
            continue
        m = re.match(r'^(.*[;,{])(\s+)//\s?(.*)$', line)
        if m and '"' not in m.group(1) and not line.lstrip().startswith('#'):
            out.append(m.group(1) + m.group(2) + '///< ' + m.group(3)); continue
        m = re.match(r'^(.*[;,])(\s+)/\*\s?(.*)\*/\s*$', line)
        if m and '"' not in m.group(1) and not line.lstrip().startswith('#'):
            out.append(m.group(1) + m.group(2) + '/**< ' + m.group(3).rstrip() + ' */'); continue
        out.append(line)
    open(path, 'w').write('\n'.join(out))
