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

% '' when the call answered as expected; otherwise what it answered instead. expected is either
% 'vector' or the kind of message.
function problem = checkCall(args, nout, expected)
  [v, message] = sizesCall(args, nout);
  problem = '';
  if strcmp(expected, 'vector')
    if ~isempty(message)
      problem = sprintf('error "%s" instead of the vector', message);
    elseif ~(isa(v, 'double') && isreal(v) && ~issparse(v) && isequal(size(v), [38 1]) ...
             && isequal(v, expectedVector()))
      problem = sprintf('a %s %s of size %s instead of the vector: %s', class(v), ...
                        ifelse(isreal(v), 'real', 'complex'), mat2str(size(v)), mat2str(v(:).'));
    end
  else
    want = expectedMessage(expected);
    if isempty(message)
      problem = sprintf('no error instead of "%s"', want);
    elseif ~strcmp(message, want)
      problem = sprintf('"%s" instead of "%s"', message, want);
    end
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

% Second arguments that bring no host record: addresses where no record can be, version tags
% that do not match, shapes and classes other than a dense two-row double.
carriers = {
  '[1;5200229]',              [1; 5200229]
  '[4096;5200229]',           [4096; 5200229]
  '[1e6;5200229]',            [1e6; 5200229]
  '[0;5200229]',              [0; 5200229]
  '[-4;5200229]',             [-4; 5200229]
  '[2^31-4;5200229]',         [2^31 - 4; 5200229]
  '[65536;5200229]',          [65536; 5200229]
  '[65538;5200229]',          [65538; 5200229]
  '[-65536;5200229]',         [-65536; 5200229]
  '[1e6+0.5;5200229]',        [1e6 + 0.5; 5200229]
  '[1e6 1e6;5200229 5200229]', [1e6 1e6; 5200229 5200229]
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
  'complex([1e6;5200229],1)', complex([1e6; 5200229], [1; 1])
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

% Many calls in one process: the cases of all groups above, valid and failing mixed, each with
% one of its left-hand counts in turn, each answer checked. QV_OCTAVE_ROUNDS sets how many
% (3000 unless given; a run under memcheck takes fewer, each case still comes at least once).
mixed = vertcat(groups{:, 2});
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
