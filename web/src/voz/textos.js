// Texts of the voice notes, in the six languages.
export default {
  es: {
    chat: {
      voice_record: 'Grabar voz',
      voice_permission:
        'Al grabar, Nusta pedirá permiso para usar tu micrófono. Podés detener o cancelar antes de enviar.',
      voice_stop: 'Detener y enviar',
      voice_cancel: 'Cancelar grabación',
      voice_limit_reached: 'La nota llegó al límite de 20 minutos y se detuvo.',
      voice_model_consent:
        '¿Querés bajar un modelo gratuito de 60 MB para ponerle texto a esta nota? Se guarda en esta computadora y el audio no se envía a otro servicio.',
      voice_model_download: 'Bajar y transcribir',
      voice_without_text: 'Dejar sin texto',
      voice_model_progress: 'Avance de descarga',
      voice_play: 'Reproducir nota',
      voice_get_text: 'Obtener texto aquí',
      voice_invalid_format:
        'Esta nota no es un WAV válido de 16 kHz. La nota sigue en el chat; podés reproducirla o pedir otra grabación.',
    },
  },
  'es-ES': {
    chat: {
      voice_record: 'Grabar voz',
      voice_permission:
        'Al grabar, Nusta pedirá permiso para usar tu micrófono. Puedes detener o cancelar antes de enviar.',
      voice_stop: 'Detener y enviar',
      voice_cancel: 'Cancelar grabación',
      voice_limit_reached: 'La nota ha llegado al límite de 20 minutos y se ha detenido.',
      voice_model_consent:
        '¿Quieres descargar un modelo gratuito de 60 MB para poner texto a esta nota? Se guarda en este ordenador y el audio no se envía a otro servicio.',
      voice_model_download: 'Descargar y transcribir',
      voice_without_text: 'Dejar sin texto',
      voice_model_progress: 'Progreso de la descarga',
      voice_play: 'Reproducir nota',
      voice_get_text: 'Obtener texto aquí',
      voice_invalid_format:
        'Esta nota no es un WAV válido de 16 kHz. La nota sigue en el chat; puedes reproducirla o pedir otra grabación.',
    },
  },
  en: {
    chat: {
      voice_record: 'Record voice',
      voice_permission: 'When recording, Nusta will ask to use your microphone. You can stop or cancel before sending.',
      voice_stop: 'Stop and send',
      voice_cancel: 'Cancel recording',
      voice_limit_reached: 'The voice note reached the 20-minute limit and stopped.',
      voice_model_consent:
        'Download a free 60 MB model to transcribe this note? It stays on this computer and audio is not sent to another service.',
      voice_model_download: 'Download and transcribe',
      voice_without_text: 'Keep without text',
      voice_model_progress: 'Download progress',
      voice_play: 'Play voice note',
      voice_get_text: 'Get text here',
      voice_invalid_format:
        'This note is not a valid 16 kHz WAV file. It is still in the chat; you can play it or ask for another recording.',
    },
  },
  it: {
    chat: {
      voice_record: 'Registra voce',
      voice_permission:
        'Durante la registrazione Nusta chiederà il permesso di usare il microfono. Puoi fermare o annullare prima di inviare.',
      voice_stop: 'Ferma e invia',
      voice_cancel: 'Annulla registrazione',
      voice_limit_reached: 'La nota ha raggiunto il limite di 20 minuti e si è fermata.',
      voice_model_consent:
        'Scaricare un modello gratuito di 60 MB per trascrivere questa nota? Resta su questo computer e l’audio non viene inviato a nessun altro servizio.',
      voice_model_download: 'Scarica e trascrivi',
      voice_without_text: 'Lascia senza testo',
      voice_model_progress: 'Avanzamento del download',
      voice_play: 'Riproduci nota',
      voice_get_text: 'Ottieni il testo qui',
      voice_invalid_format:
        'Questa nota non è un file WAV valido a 16 kHz. È ancora nella chat; puoi riprodurla o chiedere un’altra registrazione.',
    },
  },
  fr: {
    chat: {
      voice_record: 'Enregistrer la voix',
      voice_permission:
        'Pendant l’enregistrement, Nusta demandera l’accès à votre micro. Vous pouvez arrêter ou annuler avant l’envoi.',
      voice_stop: 'Arrêter et envoyer',
      voice_cancel: 'Annuler l’enregistrement',
      voice_limit_reached: 'La note a atteint la limite de 20 minutes et s’est arrêtée.',
      voice_model_consent:
        'Télécharger un modèle gratuit de 60 Mo pour transcrire cette note ? Il reste sur cet ordinateur et l’audio n’est envoyé à aucun autre service.',
      voice_model_download: 'Télécharger et transcrire',
      voice_without_text: 'Garder sans texte',
      voice_model_progress: 'Progression du téléchargement',
      voice_play: 'Écouter la note',
      voice_get_text: 'Obtenir le texte ici',
      voice_invalid_format:
        'Cette note n’est pas un fichier WAV 16 kHz valide. Elle reste dans la conversation ; vous pouvez l’écouter ou demander un autre enregistrement.',
    },
  },
  zh: {
    chat: {
      voice_record: '录制语音',
      voice_permission: '录音时，Nusta 会请求使用你的麦克风。发送前可以停止或取消。',
      voice_stop: '停止并发送',
      voice_cancel: '取消录音',
      voice_limit_reached: '语音已达到 20 分钟上限并已停止。',
      voice_model_consent:
        '要下载一个免费的 60 MB 模型来转写这条语音吗？模型保存在这台电脑上，音频不会发送给其他服务。',
      voice_model_download: '下载并转写',
      voice_without_text: '不转写',
      voice_model_progress: '下载进度',
      voice_play: '播放语音',
      voice_get_text: '在此获取文字',
      voice_invalid_format: '这条语音不是有效的 16 kHz WAV 文件。它仍在聊天中；你可以播放它或请对方重新录制。',
    },
  },
};
