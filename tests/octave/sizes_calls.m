% Command-line sizes calls of quorvane_sfun_autodoc in GNU Octave, a real MEX host. The module
% file must be on the path as quorvane_sfun_autodoc.mex (the stage copies the .mexglx there).
% Each group prints one line, "group NAME: pass (N calls)" or "group NAME: FAIL ..." with the
% first mismatches; the last line counts groups and calls. Exits 1 if any group failed.
1;

function v = expectedVector()
  v = zeros(38, 1);
  v(7) = 1;            % one sample time
  v(20) = 5200229;     % record version
  v(24) = 572535072;   % options word 0x22203120
end

function text = expectedMessage(kind)
  % Octave puts the function's name, a colon and a blank before a MEX module's message.
  banner = 'MEX level2 S-function "quorvane_sfun_autodoc"';
  switch kind
    case 'rhs'
      text = [banner ' must be called with at least 4 right hand arguments'];
    case 'lhs'
      text = [banner ' called with too many left hand arguments'];
    case 'integer'
      text = ['The 4th right hand argument, FLAG, passed to ' banner ' must be an integer'];
    case 'flag'
      text = ['Invalid flag passed to ' banner];
  end
  text = ['quorvane_sfun_autodoc: ' text];
end

% One call with nout left-hand arguments (0, 1 or 2). With 0 the vector is taken from ans.
% Returns the vector (or []) and the error message ('' when the call succeeded).
function [v, message] = sizesCall(args, nout)
  v = [];
  message = '';
  try
    switch nout
      case 0
        ans = 'untouched';
        quorvane_sfun_autodoc(args{:});
        v = ans;
      case 1
        v = quorvane_sfun_autodoc(args{:});
      case 2
        [v, unused] = quorvane_sfun_autodoc(args{:});
    end
  catch failure
    message = failure.message;
    v = [];
  end
end

% The process's own map at this moment: one row per mapping, its start and end; with
% `withNames` also its access ("rw-p") and its path or name ("[heap]"; '' when anonymous). The
% text is parsed again only when it changed.
function map = memoryMap(withNames)
  persistent lastText lastMap;
  text = fileread('/proc/self/maps');
  if ~strcmp(text, lastText)
    bounds = sscanf(text, '%x-%x %*[^\n]');
    lastMap = struct('start', bounds(1:2:end), 'end', bounds(2:2:end), 'access', {{}}, 'name', {{}});
    lastText = text;
  end
  if withNames && isempty(lastMap.access)
    rows = regexp(text, '^\S+ (\S+) \S+ \S+ \S+ *([^\n]*)$', 'tokens', 'lineanchors');
    rows = vertcat(rows{:});
    lastMap.access = rows(:, 1);
    lastMap.name = rows(:, 2);
  end
  map = lastMap;
end

% The mappings that hold any of the bytes a record at `address` would have, as text.
function text = mappingsAt(map, address)
  text = sprintf('%x-%x ', [map.start, map.end](map.start < address + 520 & map.end > address, :).');
end

% An address for a record, picked from the map: 'nothing' in the middle of the widest gap
% between two mappings; 'running out' 260 bytes before the end of a writable mapping that a gap
% of a page or more follows (not the heap, which grows into it); 'read-only' in the module
% file's own read-only data. Empty when the map has no such place.
function address = pickAddress(kind, map)
  address = [];
  gaps = map.start(2:end) - map.end(1:end - 1);
  switch kind
    case 'nothing'
      [width, k] = max(gaps);
      if width >= 3 * 4096
        address = map.end(k) + floor(width / 2 / 4096) * 4096;
      end
    case 'running out'
      writable = cellfun(@(access) access(2) == 'w', map.access(1:end - 1));
      k = find(gaps >= 4096 & writable & ~strcmp(map.name(1:end - 1), '[heap]'), 1);
      address = map.end(k) - 260;
    case 'read-only'
      ours = ~cellfun(@isempty, regexp(map.name, '/quorvane_sfun_autodoc\.mex$'));
      k = find(strcmp(map.access, 'r--p') & ours & map.end - map.start >= 520, 1);
      address = map.start(k);
  end
end

% A call whose carrier brings an address picked from the map right before it. The map is read
% again after the call: if Octave mapped or released memory at the record's bytes meanwhile
% (the mappings there changed), the answer tells nothing and the call is made again at a new
% pick.
function [v, message, where] = pickedCall(picked, nout)
  v = [];
  message = '';
  for attempt = 1:5
    map = memoryMap(~strcmp(picked.kind, 'nothing'));
    address = pickAddress(picked.kind, map);
    if isempty(address)
      where = ['(the map has no place for a record "' picked.kind '")'];
      message = where;
      return;
    end
    where = sprintf('(0x%x: %s)', address, mappingsAt(map, address));
    [v, message] = sizesCall(withCarrier(picked.carrier(address - (address >= 2^31) * 2^32), 0), nout);
    if strcmp(mappingsAt(map, address), mappingsAt(memoryMap(false), address))
      return;
    end
  end
  where = [where ' (the map kept changing there)'];
end

function problem = vectorProblem(v, message)
  problem = '';
  if ~isempty(message)
    problem = sprintf('error "%s" instead of the vector', message);
  elseif ~(isa(v, 'double') && isreal(v) && ~issparse(v) && isequal(size(v), [38 1]) ...
           && isequal(v, expectedVector()))
    problem = sprintf('a %s %s of size %s instead of the vector: %s', class(v), ...
                      ifelse(isreal(v), 'real', 'complex'), mat2str(size(v)), mat2str(v(:).'));
  end
end

% '' when the call answered as expected; otherwise what it answered instead. expected is
% 'vector', the kind of message, or 'vector or mismatch' for a carrier of an address whose
% content the case cannot know: the module finds memory there that it may read and write and
% no record of its name in it, or it finds none, and either is sound as long as the host lives
% on. args is the argument list, or a struct for a carrier whose address is picked from the
% map at the time of the call (kind: as pickAddress takes it; carrier: the address as a
% double to the second argument).
function problem = checkCall(args, nout, expected)
  where = '';
  if isstruct(args)
    [v, message, where] = pickedCall(args, nout);
  else
    [v, message] = sizesCall(args, nout);
  end
  problem = '';
  if strcmp(expected, 'vector')
    problem = vectorProblem(v, message);
  elseif strcmp(expected, 'vector or mismatch')
    mismatch = ['quorvane_sfun_autodoc: S-function name mismatch. Name in source is "#define ' ...
                'S_FUNCTION_NAME quorvane_sfun_autodoc", whereas name of the S-function MEX file is "'];
    if ~isempty(message) && ~strncmp(message, mismatch, numel(mismatch))
      problem = sprintf('"%s" instead of the vector or the name-mismatch message', message);
    elseif isempty(message)
      problem = vectorProblem(v, message);
    end
  else
    want = expectedMessage(expected);
    if isempty(message)
      problem = sprintf('no error instead of "%s"', want);
    elseif ~strcmp(message, want)
      problem = sprintf('"%s" instead of "%s"', message, want);
    end
  end
  if ~isempty(problem) && ~isempty(where)
    problem = [problem ' ' where];
  end
end

function text = describe(value)
  if iscell(value) || isstruct(value) || issparse(value)
    text = sprintf('%s %s%s', mat2str(size(value)), ifelse(issparse(value), 'sparse ', ''), class(value));
  elseif ischar(value)
    text = [ value ];
  elseif islogical(value)
    text = mat2str(value);
  else
    text = mat2str(value, 17, 'class');
  end
end

function text = ifelse(condition, yes, no)
  if condition, text = yes; else, text = no; end
end

% Runs every case of a group; cases is a cell array of rows {description, argument list,
% expected, left-hand counts}, each case called once with each of its left-hand counts.
% Returns [failed, calls].
function [failed, calls] = runGroup(name, cases)
  problems = {};
  calls = 0;
  for k = 1:size(cases, 1)
    for nout = cases{k, 4}
      problem = checkCall(cases{k, 2}, nout, cases{k, 3});
      calls = calls + 1;
      if ~isempty(problem)
        problems{end + 1} = sprintf('%s, nargout %d: %s', cases{k, 1}, nout, problem);
      end
    end
  end
  failed = ~isempty(problems);
  if failed
    printf('group %s: FAIL (%d of %d calls wrong)\n', name, numel(problems), calls);
    for k = 1:min(numel(problems), 10)
      printf('  %s\n', problems{k});
    end
  else
    printf('group %s: pass (%d calls)\n', name, calls);
  end
  fflush(stdout);
end

% Gives every case of a group the same left-hand counts.
function cases = withNouts(cases, nouts)
  cases(:, 4) = {nouts};
end

% The four arguments of a command-line sizes call with the given second argument and flag.
function args = withCarrier(carrier, flag)
  args = {[], carrier, [], flag};
end

function args = withExtras(count)
  args = [withCarrier([], 0), num2cell(1:count)];
end

groups = {};

% The vector, without and with dialog parameters of several classes.
groups(end + 1, :) = {'vector', withNouts({
  'four arguments',               withCarrier([], 0),                       'vector'
  'first and third arguments set', {'name', [], 'x', 0},                    'vector'
  'two dialog parameters 0 and 2', [withCarrier([], 0), {0, 2}],           'vector'
  'dialog parameters of classes', [withCarrier([], 0), {'gain', {1, 2}, int8(3), struct('a', 1), []}], 'vector'
  '2 dialog parameters',          withExtras(2),                            'vector'
  '100 dialog parameters',        withExtras(100),                          'vector'
}, [0 1])};

% Argument counts: the right-hand count is checked before the left-hand count.
groups(end + 1, :) = {'argument counts', withNouts({
  'no arguments',                 {},                                       'rhs'
  'one argument',                 {[]},                                     'rhs'
  'three arguments',              {[], [], []},                             'rhs'
  'three arguments, last is 0',   {[], [], 0},                              'rhs'
}, [0 1 2])};
groups(end + 1, :) = {'too many left hand arguments', withNouts({
  'valid call',                   withCarrier([], 0),                       'lhs'
  'with a flag that is no integer', withCarrier([], 0.5),                   'lhs'
  'with an invalid flag',         withCarrier([], 3),                       'lhs'
  'with dialog parameters',       withExtras(2),                            'lhs'
}, 2)};

% Flags that are not one real whole number of the int32 range.
notIntegerFlags = {[0 0], zeros(0, 1), [], complex(0, 1), complex(0, 0), 'a', true, 0.5, NaN, ...
                   Inf, -Inf, 2^31, -2^31 - 1, single(0.5), single(NaN), int64(2^40), {0}, ...
                   struct('f', 0), -0.5};
cases = cell(numel(notIntegerFlags), 3);
for k = 1:numel(notIntegerFlags)
  cases(k, :) = {['flag ' describe(notIntegerFlags{k})], withCarrier([], notIntegerFlags{k}), 'integer'};
end
groups(end + 1, :) = {'flag not an integer', withNouts(cases, [0 1])};

invalidFlags = {3, 101, -2^31, 2^31 - 1, -1, 1, int32(101), single(3), uint8(104)};
cases = cell(numel(invalidFlags), 3);
for k = 1:numel(invalidFlags)
  cases(k, :) = {['flag ' describe(invalidFlags{k})], withCarrier([], invalidFlags{k}), 'flag'};
end
groups(end + 1, :) = {'invalid flag', withNouts(cases, [0 1])};

% Every class that can hold the number 0 as a flag.
zeroFlags = {0, -0, int8(0), uint8(0), int16(0), uint16(0), int32(0), uint32(0), int64(0), ...
             uint64(0), single(0), single(-0), sparse(0)};
cases = cell(numel(zeroFlags), 3);
for k = 1:numel(zeroFlags)
  cases(k, :) = {sprintf('flag 0 of class %s%s', class(zeroFlags{k}), ...
                         ifelse(issparse(zeroFlags{k}), ' (sparse)', '')), ...
                 withCarrier([], zeroFlags{k}), 'vector'};
end
groups(end + 1, :) = {'flag 0 of every class', withNouts(cases, [0 1])};

% Second arguments that bring no host record: addresses where no process has memory (the first
% 64 KiB, the last page of a 32-bit process) or that no record can have (unaligned, or one whose
% bytes would pass the top of memory), version tags that do not match, shapes and classes other
% than a dense two-row double. Where the address does not matter it is 1e6.
carriers = {
  '[1;5200229]',              [1; 5200229]
  '[4096;5200229]',           [4096; 5200229]
  '[0;5200229]',              [0; 5200229]
  '[65532;5200229]',          [65532; 5200229]
  '[-4;5200229]',             [-4; 5200229]
  '[-4096;5200229]',          [-4096; 5200229]
  '[65538;5200229]',          [65538; 5200229]
  '[1e6;5200229.5]',          [1e6; 5200229.5]
  '[1e6;5200228]',            [1e6; 5200228]
  '[1e6;NaN]',                [1e6; NaN]
  '[1e6;5200229;0]',          [1e6; 5200229; 0]
  '[1e6 5200229]',            [1e6 5200229]
  '[1 2;3 5200229]',          [1 2; 3 5200229]
  'zeros(2,0)',               zeros(2, 0)
  'int8([1;2])',              int8([1; 2])
  'int32([1;5200229])',       int32([1; 5200229])
  'uint32([1e6;5200229])',    uint32([1e6; 5200229])
  'single([1;5200229])',      single([1; 5200229])
  'sparse([0;5200229])',      sparse([0; 5200229])
  'sparse([4;5200229])',      sparse([4; 5200229])
  'sparse([1e6;5200229])',    sparse([1e6; 5200229])
  'sparse(zeros(2,0))',       sparse(zeros(2, 0))
  '''ab''''',                 'ab'''
  'true(2,1)',                true(2, 1)
  '{1;2}',                    {1; 2}
  '{1e6;5200229}',            {1e6; 5200229}
  'struct array 2x1',         struct('a', {1; 2})
};
cases = cell(size(carriers, 1), 3);
for k = 1:size(carriers, 1)
  cases(k, :) = {['second argument ' carriers{k, 1}], withCarrier(carriers{k, 2}, 0), 'vector'};
end
groups(end + 1, :) = {'no host record', withNouts(cases, [0 1])};

% Addresses picked from the process's own map at the time of each call, where no record can be
% taken: nothing mapped there, in each form in which the module reads an address (a two-row
% column, two columns, a fraction it drops, complex); a record that runs out of mapped memory;
% one in read-only memory.
forms = {
  '[A;5200229]',                @(a) [a; 5200229]
  '[A A;5200229 5200229]',      @(a) [a a; 5200229 5200229]
  '[A+0.5;5200229]',            @(a) [a + 0.5 * sign(a); 5200229]
  'complex([A;5200229],1)',     @(a) complex([a; 5200229], [1; 1])
};
cases = {};
for f = 1:size(forms, 1)
  cases(end + 1, :) = {sprintf('second argument %s, A where nothing is mapped', forms{f, 1}), ...
                       struct('kind', 'nothing', 'carrier', forms{f, 2}), 'vector'};
end
for kind = {'running out', 'read-only'}
  cases(end + 1, :) = {sprintf('second argument %s, A where a record is %s', forms{1, 1}, kind{1}), ...
                       struct('kind', kind{1}, 'carrier', forms{1, 2}), 'vector'};
end
groups(end + 1, :) = {'no host record at addresses from the map', withNouts(cases, [0 1])};

% Fixed addresses whose memory the script cannot know (a 32-bit process may have its stack at
% 0xFFFF0000, its heap or a library at the others): each sound answer is accepted, and the host
% must live on. Not under memcheck (QV_OCTAVE_MEMCHECK=1), which would report reads of memory
% that Octave's process may read but valgrind holds unaddressable (its stack below the stack
% pointer).
unknown = {
  '[65536;5200229]',          [65536; 5200229]
  '[1e6;5200229]',            [1e6; 5200229]
  '[2^31-4;5200229]',         [2^31 - 4; 5200229]
  '[-65536;5200229]',         [-65536; 5200229]
  '[1e6+0.5;5200229]',        [1e6 + 0.5; 5200229]
  '[1e6 1e6;5200229 5200229]', [1e6 1e6; 5200229 5200229]
  'complex([1e6;5200229],1)', complex([1e6; 5200229], [1; 1])
};
underMemcheck = strcmp(getenv('QV_OCTAVE_MEMCHECK'), '1');
if ~underMemcheck
  cases = cell(size(unknown, 1), 3);
  for k = 1:size(unknown, 1)
    cases(k, :) = {['second argument ' unknown{k, 1}], withCarrier(unknown{k, 2}, 0), 'vector or mismatch'};
  end
  groups(end + 1, :) = {'fixed addresses of unknown memory', withNouts(cases, [0 1])};
end

% Many calls in one process: the cases of all groups above, valid and failing mixed, each with
% one of its left-hand counts in turn, each answer checked. QV_OCTAVE_ROUNDS sets how many
% (3000 unless given; a run under memcheck takes fewer, each case still comes at least once).
% Under memcheck without the addresses from the map, each of whose reads of the map takes a
% good part of a second there.
mixed = vertcat(groups{:, 2});
if underMemcheck
  mixed = mixed(~cellfun(@isstruct, mixed(:, 2)), :);
end
rounds = str2double(getenv('QV_OCTAVE_ROUNDS'));
if isnan(rounds)
  rounds = 3000;
end
stress = cell(rounds, 4);
for k = 1:rounds
  stress(k, :) = mixed(mod(k * 7, size(mixed, 1)) + 1, :);
  nouts = stress{k, 4};
  stress{k, 4} = nouts(mod(k, numel(nouts)) + 1);
end
groups(end + 1, :) = {sprintf('%d mixed calls', rounds), stress};

failedGroups = 0;
totalCalls = 0;
for g = 1:size(groups, 1)
  [failed, calls] = runGroup(groups{g, 1}, groups{g, 2});
  failedGroups = failedGroups + failed;
  totalCalls = totalCalls + calls;
end
printf('octave sizes calls: %d groups, %d failed, %d calls\n', size(groups, 1), failedGroups, totalCalls);
fflush(stdout);
if failedGroups > 0
  exit(1);
end
