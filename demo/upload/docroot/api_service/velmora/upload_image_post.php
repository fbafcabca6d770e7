<?php
// Demo receiver for the desk's authentication uploads.
//
// Accepts the multipart form the desk posts, checks its API_KEY against the key the receiver
// was started with, and stores the picture and a JSON file of the other fields in the folder
// it was given. Answers 200 on success; 403 for a wrong key, 400 for a form without a picture.
// Configured through the environment by demo/upload/serve.

header('Content-Type: application/json; charset=utf-8');

function answer(int $status, array $body): never
{
    http_response_code($status);
    echo json_encode($body, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES), "\n";
    exit;
}

function field(string $name): string
{
    $value = $_POST[$name] ?? '';
    return is_string($value) ? $value : '';
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    answer(405, ['error' => 'POST only']);
}

$expectedKey = getenv('VELMORA_DEMO_API_KEY');
$storeDir = getenv('VELMORA_DEMO_UPLOAD_DIR');
if (!is_string($expectedKey) || $expectedKey === '' || !is_string($storeDir) || $storeDir === '') {
    answer(500, ['error' => 'the receiver is not configured']);
}

// Constant-time comparison: the key is a secret.
if (!hash_equals($expectedKey, field('API_KEY'))) {
    error_log('upload refused: wrong API key');
    answer(403, ['error' => 'wrong API key']);
}

$file = $_FILES['file'] ?? null;
if (!is_array($file) || !is_string($file['name'] ?? null) || ($file['error'] ?? UPLOAD_ERR_NO_FILE) !== UPLOAD_ERR_OK) {
    answer(400, ['error' => 'the form has no picture']);
}

// The file name comes from the client: keep a plain base name so it cannot leave the folder.
$name = preg_replace('/[^A-Za-z0-9_.-]/', '_', basename($file['name']));
if ($name === '' || $name[0] === '.') {
    $name = 'upload_' . bin2hex(random_bytes(6)) . '.jpg';
}

if (!is_dir($storeDir) && !mkdir($storeDir, 0700, true)) {
    answer(500, ['error' => 'cannot create the upload folder']);
}
$target = $storeDir . '/' . $name;
if (!move_uploaded_file($file['tmp_name'], $target)) {
    answer(500, ['error' => 'cannot store the picture']);
}

$record = [];
foreach (['id', 'hospcode', 'hn', 'cid', 'pname', 'fname', 'lname', 'file_name', 'file_size', 'token'] as $key) {
    $record[$key] = field($key);
}
$record['picture'] = $name;
$record['picture_bytes'] = filesize($target);
$record['picture_type'] = $file['type'] ?? '';
$record['received_at'] = date(DATE_ATOM);
file_put_contents($target . '.json',
    json_encode($record, JSON_PRETTY_PRINT | JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES) . "\n");

error_log("upload stored: $name ({$record['picture_bytes']} bytes)");
answer(200, ['status' => 'ok', 'picture' => $name]);
